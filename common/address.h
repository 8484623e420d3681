// FidoNet addresses as numbers and as text: zone ':' net '/' node '.' point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct FidoAddress {
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
    friend auto operator<=>(const FidoAddress&, const FidoAddress&) = default;
};

// "%d:%d/%d.%d"
std::string FormatAddress(const FidoAddress& address);

// [zone:]net/node[.point]. Each part is decimal digits only; an empty part
// counts 0 and every part is taken modulo 65536, as the address dialogs
// always took them. The zone is 0 when the text has none (the caller puts its
// own zone there). nullopt when there is no '/' or a part holds anything but
// digits.
std::optional<FidoAddress> ParseAddress(std::string_view text);

}  // namespace common
