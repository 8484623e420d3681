/*
 * Turns FidoNet addresses into text and back. ParseAddress splits the text at the first ':', then
 * the first '/', then the first '.', and checks each piece with the same digit reader.
 */
#include "common/address.h"

#include <cstdio>

namespace common {

std::string FormatAddress(const FidoAddress& a) {
    // Five digits per part plus three separators and the NUL fit well within 32 bytes.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
    return buffer;
}

std::optional<FidoAddress> ParseAddress(std::string_view text) {
    auto number = [](std::string_view part, uint16_t& out) {
        uint32_t value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            // Masking after each digit keeps value from overflowing; "65537" gives 1.
            value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFF;
        }
        out = static_cast<uint16_t>(value);
        return true;
    };
    FidoAddress address;
    std::string_view rest = text;
    if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
        if (!number(rest.substr(0, colon), address.zone)) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (!number(rest.substr(0, slash), address.net)) return std::nullopt;
    rest.remove_prefix(slash + 1);
    // Only the first dot splits, so "1/2.3.4" fails because "3.4" is not all digits.
    if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
        if (!number(rest.substr(0, dot), address.node)) return std::nullopt;
        if (!number(rest.substr(dot + 1), address.point)) return std::nullopt;
    } else if (!number(rest, address.node)) {
        return std::nullopt;
    }
    return address;
}

}  // namespace common
