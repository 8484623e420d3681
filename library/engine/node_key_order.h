// The node index's key order, inline, for the searches that make many
// comparisons in a row; NodeKeyCompare (engine.h) is this order.
#pragma once

#include <cstdint>

#include "library/engine/format.h"

namespace kestrin {

// Zone, net, node and (8-byte keys) point as signed 16-bit numbers. A key of
// 4 bytes or less equals every key of its net; a 6-byte node key sorts
// before the 8-byte keys of its points.
inline int16_t NodeKeyOrder(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    auto sign = [](int x, int y) -> int16_t { return x < y ? -1 : (x > y ? 1 : 0); };
    // A stored key shorter than the fields compared is read as far as it goes:
    // missing numbers count as 0, so a malformed file cannot make us read past
    // its key text.
    auto field = [](const uint8_t* key, int16_t length, int index) -> int {
        return (index + 1) * 2 <= length ? LoadS16(key + index * 2) : 0;
    };
    if (int16_t c = sign(field(a, lengthA, 0), field(b, lengthB, 0))) return c;
    if (int16_t c = sign(field(a, lengthA, 1), field(b, lengthB, 1))) return c;
    if (lengthA <= 4) return 0;
    if (int16_t c = sign(field(a, lengthA, 2), field(b, lengthB, 2))) return c;
    if (lengthA != 8 && lengthB != 8) return 0;
    if (lengthA > lengthB) return 1;
    if (lengthA < lengthB) return -1;
    return sign(field(a, lengthA, 3), field(b, lengthB, 3));
}

}  // namespace kestrin
