// The outbound scan: builds the item list from the outbound directory and
// the own point directory. The whole list is rebuilt after every change;
// nothing is cached from one scan to the next.
#pragma once

#include "outbound/core/item_list.h"
#include "outbound/core/list_lines.h"
#include "outbound/core/naming.h"

namespace orv {

struct ScanResult {
    ItemList items;
    std::string pointDirName;  // the own point directory as found (or as it would be created)
};

// Scans the outbound directory of settings and then its own point directory.
ScanResult ScanOutbound(const OutboundSettings& settings);

// "%02d%02d%02d" of the year's last two digits, month and day ("261213"),
// and "%02d%02d" of hours and minutes, of a file time in the local time zone.
std::string DateText(time_t when);
std::string TimeText(time_t when);

}  // namespace orv
