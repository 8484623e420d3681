// The index file format as code: the control block and a view of a node
// block, decoded and encoded with explicit little-endian loads on byte spans.
// The layout and the rules a file keeps are stated once, in invariants.h; a
// caller that reads a block from a file validates it with NodeIsWellFormed
// (invariant 1) before it follows any offset in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/byte_fields.h"
#include "library/engine/invariants.h"

namespace kestrin {

using common::LoadS16;
using common::LoadS32;
using common::LoadU16;
using common::LoadU32;
using common::StoreS16;
using common::StoreS32;
using common::StoreU16;
using common::StoreU32;

constexpr int kControlBytes = 24;  // the part of block 0 kept in memory
constexpr int kControlBlockMinSize = 28;
constexpr int kNodeHeaderSize = 16;
constexpr int kLeafRefSize = 8;
constexpr int kIndexRefSize = 12;
constexpr int32_t kLeafMark = -1;

// The control block's fields, decoded.
struct ControlBlock {
    int16_t blockSize = 0;
    int32_t rootBlock = 0;
    int32_t highBlock = 0;
    int32_t firstLeaf = 0;
    int32_t lastLeaf = 0;
    int32_t freeHead = 0;
    int16_t levels = 0;
    friend bool operator==(const ControlBlock&, const ControlBlock&) = default;
};

// The mark a change puts in bytes 28 to 35 of the control block while it
// writes the file, and takes away with the control block it writes last. A
// file found marked was left in the middle of a change (the writer was
// killed or crashed): its journal puts it back before anyone reads it.
// Files of 36 bytes a block or less cannot carry it. The bytes are unused by
// the format; other programs ignore them.
inline constexpr uint8_t kChangeMark[8] = {'K', 'e', 's', 't', 'r', 'i', 'n', '~'};
constexpr int kChangeMarkOffset = 28;
inline bool CanCarryChangeMark(int blockSize) {
    return blockSize >= kChangeMarkOffset + static_cast<int>(sizeof kChangeMark);
}
inline bool HasChangeMark(const uint8_t* control, int blockSize) {
    return CanCarryChangeMark(blockSize) &&
           std::memcmp(control + kChangeMarkOffset, kChangeMark, sizeof kChangeMark) == 0;
}

inline ControlBlock DecodeControl(const uint8_t* p) {
    ControlBlock c;
    c.blockSize = LoadS16(p + 0);
    c.rootBlock = LoadS32(p + 2);
    c.highBlock = LoadS32(p + 6);
    c.firstLeaf = LoadS32(p + 10);
    c.lastLeaf = LoadS32(p + 14);
    c.freeHead = LoadS32(p + 18);
    c.levels = LoadS16(p + 22);
    return c;
}

inline void EncodeControl(const ControlBlock& c, uint8_t* p) {
    StoreS16(p + 0, c.blockSize);
    StoreS32(p + 2, c.rootBlock);
    StoreS32(p + 6, c.highBlock);
    StoreS32(p + 10, c.firstLeaf);
    StoreS32(p + 14, c.lastLeaf);
    StoreS32(p + 18, c.freeHead);
    StoreS16(p + 22, c.levels);
}

// XOR of the twelve words at offsets 0..22.
inline uint16_t ControlParity(const uint8_t* p) {
    uint16_t x = 0;
    for (int i = 0; i < 24; i += 2) x ^= LoadU16(p + i);
    return x;
}

inline bool ControlParityMatches(const uint8_t* p) { return LoadU32(p + 24) == ControlParity(p); }

inline void StoreControlParity(uint8_t* p) { StoreU32(p + 24, ControlParity(p)); }

// A view of one node block of blockSize bytes. Accessors assume the node has
// passed NodeIsWellFormed (or was built by the engine itself).
class NodeView {
public:
    NodeView(uint8_t* data, int blockSize) : d_(data), size_(blockSize) {}

    uint8_t* Data() const { return d_; }
    int BlockSize() const { return size_; }

    int32_t FirstChild() const { return LoadS32(d_ + 0); }
    int32_t PrevBlock() const { return LoadS32(d_ + 4); }
    int32_t NextBlock() const { return LoadS32(d_ + 8); }
    int16_t EntryCount() const { return LoadS16(d_ + 12); }
    uint16_t TextStart() const { return LoadU16(d_ + 14); }
    bool IsLeaf() const { return FirstChild() == kLeafMark; }
    int RefSize() const { return IsLeaf() ? kLeafRefSize : kIndexRefSize; }

    void SetFirstChild(int32_t v) { StoreS32(d_ + 0, v); }
    void SetPrevBlock(int32_t v) { StoreS32(d_ + 4, v); }
    void SetNextBlock(int32_t v) { StoreS32(d_ + 8, v); }
    void SetEntryCount(int16_t v) { StoreS16(d_ + 12, v); }
    void SetTextStart(uint16_t v) { StoreU16(d_ + 14, v); }

    uint8_t* Ref(int i) const { return d_ + kNodeHeaderSize + i * RefSize(); }
    uint16_t TextOffset(int i) const { return LoadU16(Ref(i) + 0); }
    uint16_t TextLength(int i) const { return LoadU16(Ref(i) + 2); }
    int32_t DataRef(int i) const { return LoadS32(Ref(i) + 4); }
    int32_t ChildBlock(int i) const { return LoadS32(Ref(i) + 8); }
    const uint8_t* Text(int i) const { return d_ + TextOffset(i); }

    void SetTextOffset(int i, uint16_t v) { StoreU16(Ref(i) + 0, v); }
    void SetTextLength(int i, uint16_t v) { StoreU16(Ref(i) + 2, v); }
    void SetDataRef(int i, int32_t v) { StoreS32(Ref(i) + 4, v); }
    void SetChildBlock(int i, int32_t v) { StoreS32(Ref(i) + 8, v); }

    // Bytes in use: header, references and the text area.
    int UsedBytes() const { return kNodeHeaderSize + EntryCount() * RefSize() + (size_ - TextStart()); }

private:
    uint8_t* d_;
    int size_;
};

// The checks every reader makes before trusting a node it read from a file:
// the entry count and text start leave room for the references, and every
// key text lies inside the text area. Free blocks (FirstChild 0) are not
// well-formed nodes.
inline bool NodeIsWellFormed(const uint8_t* data, int blockSize) {
    NodeView v(const_cast<uint8_t*>(data), blockSize);
    int32_t first = v.FirstChild();
    if (first == 0) return false;
    int count = v.EntryCount();
    int refSize = v.RefSize();
    if (count < 0) return !v.IsLeaf() && count == -1 && v.TextStart() == blockSize;
    int textStart = v.TextStart();
    if (textStart > blockSize) return false;
    if (kNodeHeaderSize + count * refSize > textStart) return false;
    for (int i = 0; i < count; ++i) {
        int offset = v.TextOffset(i);
        int length = v.TextLength(i);
        if (offset < textStart || offset + length > blockSize) return false;
    }
    return true;
}

}  // namespace kestrin
