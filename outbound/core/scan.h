// The outbound scan: builds the item list from the outbound directory and
// the own point directory. The whole list is rebuilt after every change;
// nothing is cached from one scan to the next.
#pragma once

#include <memory>

#include "outbound/core/item_list.h"
#include "outbound/core/list_lines.h"
#include "outbound/core/naming.h"

namespace orv {

struct ScanResult {
    // The memory of the items and the texts they view come before the
    // items: they go after them.
    std::unique_ptr<ItemMemory> memory = std::make_unique<ItemMemory>();
    ListTexts listTexts;
    ItemList items{memory.get()};
    // The point directories read, as named on disk: an item's pointDir - 1
    // indexes them.
    std::vector<std::string> pointDirs;
    std::string pointDirName;  // the own point directory as found (or as it would be created)
    // Point directories not read: symbolic links that lead out of the outbound.
    std::vector<std::string> refusedDirectories;
    // Temporaries of our rewrites (platform::TemporaryOwner) found: the
    // point directory ("" for the outbound) and the name.
    std::vector<std::pair<std::string, std::string>> temporaries;
};

// Scans the outbound directory of settings, then its own point directory,
// then the point directories of other nodes.
ScanResult ScanOutbound(const OutboundSettings& settings);

// "%02d%02d%02d" of the year's last two digits, month and day ("261213"),
// and "%02d%02d" of hours and minutes, of a file time in the local time zone.
std::string DateText(time_t when);
std::string TimeText(time_t when);

}  // namespace orv
