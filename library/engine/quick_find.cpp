#include "library/engine/quick_find.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>

#include "library/engine/engine_state.h"
#include "library/engine/node_key_order.h"
#include "platform/file.h"

namespace kestrin {
namespace {

// The largest block read on the stack; files of larger blocks (none that
// a compiler writes) take the full path.
constexpr int kQuickBlockMax = 4096;
constexpr int kMaxLevels = 64;

// The part of block 0 a lookup needs: the control fields, the parity and
// the change mark.
constexpr int kControlRead = kChangeMarkOffset + static_cast<int>(sizeof kChangeMark);

// Reads and checks the control block as IndexOpen does (block size within
// the pool's buffers and at least a control block, the file at least one
// block long, parity, no change mark); false when the full path must see it.
bool ReadControl(platform::QuickFile& file, ControlBlock& control) {
    std::array<uint8_t, kControlRead> bytes;
    if (file.ReadSomeAt(0, bytes) != kControlRead) return false;
    const int blockSize = LoadS16(bytes.data());
    if (blockSize < kControlBlockMinSize || blockSize > Engine().bufferSize || blockSize > kQuickBlockMax ||
        file.SizeAtOpen() < blockSize)
        return false;
    if (!ControlParityMatches(bytes.data()) || HasChangeMark(bytes.data(), blockSize)) return false;
    control = DecodeControl(bytes.data());
    return true;
}

// Reads tree node b into block with GetNode's checks: within 1..HighBlock,
// read whole, not free, well formed (invariant 1).
bool ReadNode(platform::QuickFile& file, const ControlBlock& control, int32_t b, std::span<uint8_t> block) {
    if (b <= 0 || b > control.highBlock) return false;
    if (file.ReadSomeAt(static_cast<int64_t>(b) * control.blockSize, block) != static_cast<int64_t>(block.size()))
        return false;
    return LoadS32(block.data()) != 0 && NodeIsWellFormed(block.data(), control.blockSize);
}

// The answer of the leaf entry the search stopped at.
QuickFindResult AnswerOf(const NodeView& leaf, int entry, CompareFunction compare, const uint8_t* key, int16_t length,
                         QuickEntry& out) {
    const int textLength = leaf.TextLength(entry);
    if (compare(key, length, leaf.Text(entry), static_cast<int16_t>(textLength)) != 0) return QuickFindResult::Absent;
    out.dataRef = leaf.DataRef(entry);
    out.keyLength = static_cast<int16_t>(textLength);
    std::memcpy(out.key, leaf.Text(entry), static_cast<size_t>(std::min<int>(textLength, sizeof out.key)));
    return QuickFindResult::Found;
}

}  // namespace

QuickFindResult QuickFindKey(platform::QuickFile& file, CompareFunction compare, const uint8_t* key, int16_t length,
                             QuickEntry& out) {
    if (!Engine().pool) return QuickFindResult::Unsure;
    ControlBlock control;
    if (!ReadControl(file, control)) return QuickFindResult::Unsure;
    if (control.rootBlock == 0) return QuickFindResult::Absent;
    alignas(8) std::array<uint8_t, kQuickBlockMax> bytes;
    const std::span<uint8_t> block(bytes.data(), static_cast<size_t>(control.blockSize));
    const NodeView node(bytes.data(), control.blockSize);
    // The descent of IndexFind: the search pair is below every entry with
    // an equal text, and no deeper than the tree's levels (invariants 6, 8).
    const int maxDepth = control.levels > 0 ? std::min<int>(control.levels, kMaxLevels) : kMaxLevels;
    int32_t b = control.rootBlock;
    for (int depth = 1;; ++depth) {
        if (!ReadNode(file, control, b, block)) return QuickFindResult::Unsure;
        NodePosition at = compare == NodeKeyCompare ? SearchNodeBy(NodeKeyOrder, key, length, INT32_MIN, node)
                                                    : SearchNode(compare, key, length, INT32_MIN, node);
        if (node.IsLeaf()) {
            if (at.comparison <= 0) return AnswerOf(node, at.position, compare, key, length, out);
            // Greater than every pair here: the first pair not less is the
            // first of the next leaf, or there is none.
            int32_t next = node.NextBlock();
            if (next == 0) return QuickFindResult::Absent;
            if (!ReadNode(file, control, next, block) || !node.IsLeaf() || node.EntryCount() <= 0)
                return QuickFindResult::Unsure;
            return AnswerOf(node, 0, compare, key, length, out);
        }
        if (depth >= maxDepth) return QuickFindResult::Unsure;
        int position = 0;
        b = DescentChild(node, at, position);
    }
}

bool IndexPathIsOpen(std::string_view path) {
    for (const auto& f : Engine().files)
        if (f->path == path) return true;
    return false;
}

}  // namespace kestrin
