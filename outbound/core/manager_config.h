// What the outbound manager runs with: the naming settings, the nodelist,
// the file filter and the suppress option.
#pragma once

#include <cstdint>
#include <string>

#include "outbound/core/naming.h"

namespace orv {

struct ManagerConfig {
    OutboundSettings settings;
    std::string nodelistDir;
    uint32_t filterFlags = kFilterableKinds;
    bool suppressAreYouSure = false;
    // Show "Outbound path is empty" when a rescan finds nothing, and "No
    // matching files found" when the filter hides every item.
    bool announceEmptyOutbound = true;
};

}  // namespace orv
