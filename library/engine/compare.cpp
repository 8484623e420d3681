// The key orders of the two nodelist indexes and the engine's default.
#include <algorithm>

#include "library/engine/engine.h"
#include "library/engine/format.h"
#include "library/engine/node_key_order.h"

namespace kestrin {
namespace {

int16_t Sign(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Sysop names compare with letters folded to lower case, as the sysop
// indexes of other compilers are ordered: the six characters between 'Z'
// and 'a' ([ \ ] ^ _ `) then sort before the letters, not after them.
unsigned char FoldSysop(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// A sysop text ends at its length or at its first zero byte.
int TextEnd(const uint8_t* text, int16_t length) {
    int n = std::max<int>(length, 0);
    const void* zero = n > 0 ? std::memchr(text, 0, static_cast<size_t>(n)) : nullptr;
    return zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - text) : n;
}

}  // namespace

int16_t NodeKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    return NodeKeyOrder(a, lengthA, b, lengthB);
}

int16_t SysopKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    int endA = TextEnd(a, lengthA);
    int endB = TextEnd(b, lengthB);
    for (int i = 0; i < endA; ++i) {
        unsigned char ca = FoldSysop(a[i]);
        unsigned char cb = i < endB ? FoldSysop(b[i]) : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

int16_t SysopKeyOrder(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    // One pass: a zero byte ends a text as its length does.
    int endA = std::max<int>(lengthA, 0), endB = std::max<int>(lengthB, 0);
    for (int i = 0;; ++i) {
        unsigned char ca = i < endA ? a[i] : 0;
        unsigned char cb = i < endB ? b[i] : 0;
        if (ca == 0 || cb == 0) return ca == cb ? 0 : (ca == 0 ? -1 : 1);
        ca = FoldSysop(ca);
        cb = FoldSysop(cb);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
}

int16_t DefaultKeyCompare(const uint8_t* a, int16_t lengthA, const uint8_t* b, int16_t lengthB) {
    if (lengthA <= 0) return lengthB <= 0 ? 0 : -1;
    if (lengthB <= 0) return 1;
    int common = std::min<int>(lengthA, lengthB);
    for (int i = 0; i < common; ++i) {
        unsigned char ca = Fold(a[i]);
        unsigned char cb = Fold(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return Sign(lengthA, lengthB);
}

CompareFunction StorageOrderOf(CompareFunction compare) {
    if (compare == nullptr) return DefaultKeyCompare;
    if (compare == SysopKeyCompare) return SysopKeyOrder;
    return compare;
}

}  // namespace kestrin
