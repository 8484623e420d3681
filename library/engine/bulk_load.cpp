// Bulk loading: an index file written level by level from sorted pairs.
#include "library/engine/bulk_load.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/engine/format.h"
#include "platform/file.h"

namespace kestrin {

namespace {

// One node of a level under construction: its block and the range of
// items (pairs for a leaf, children for an index node) it holds.
struct PlannedNode {
    int32_t block = 0;
    size_t begin = 0;
    size_t end = 0;
};

// A node of the level below, seen from the level above: its block and the
// index of the first pair of its subtree.
struct Child {
    int32_t block = 0;
    size_t firstPair = 0;
};

bool SameText(std::span<const IndexPair> pairs, size_t a, size_t b) { return pairs[a].key == pairs[b].key; }

// Splits items into nodes greedily: each node takes items while they fit.
// itemBytes(i, position) is the bytes item i adds at that position in the
// node.
template <typename ItemBytes>
std::vector<PlannedNode> PlanLevel(size_t count, int blockSize, ItemBytes itemBytes) {
    std::vector<PlannedNode> nodes;
    size_t i = 0;
    while (i < count) {
        PlannedNode node;
        node.begin = i;
        int used = kNodeHeaderSize;
        while (i < count) {
            int add = itemBytes(i, i - node.begin);
            if (i > node.begin && used + add > blockSize) break;
            used += add;
            ++i;
        }
        node.end = i;
        nodes.push_back(node);
    }
    return nodes;
}

// Writes blocks as they are made. Blocks come in ascending order, mostly one
// after the other, so runs of them are gathered and written with one call.
class BlockWriter {
public:
    BlockWriter(const BlockSink& sink, int blockSize)
        : sink_(sink),
          blockSize_(blockSize),
          current_(static_cast<size_t>(blockSize)),
          batch_(static_cast<size_t>(blockSize) * kBatchBlocks) {}

    uint8_t* Clear() {
        std::fill(current_.begin(), current_.end(), 0);
        return current_.data();
    }
    // Queues the current block as block `block`; false when a write failed.
    bool Write(int32_t block) {
        if (count_ > 0 && block != first_ + count_ && !Flush()) return false;
        if (count_ == 0) first_ = block;
        std::copy(current_.begin(), current_.end(), batch_.begin() + static_cast<long>(count_) * blockSize_);
        ++count_;
        return count_ < kBatchBlocks || Flush();
    }
    bool Flush() {
        if (count_ == 0) return true;
        size_t bytes = static_cast<size_t>(count_) * static_cast<size_t>(blockSize_);
        bool ok = sink_(static_cast<int64_t>(first_) * blockSize_, std::span<const uint8_t>(batch_.data(), bytes));
        count_ = 0;
        return ok;
    }

private:
    static constexpr int kBatchBlocks = 128;
    const BlockSink& sink_;
    int blockSize_;
    std::vector<uint8_t> current_, batch_;
    int32_t first_ = 0;
    int count_ = 0;
};

// Lays out the key texts of a node: entry 0's text lowest, each following
// text directly after, the last ending at the block's end; an entry whose
// text equals the previous one's shares its copy. keyOf(e) names the pair
// whose key entry e carries.
template <typename KeyOf>
void LayOutTexts(NodeView& view, std::span<const IndexPair> pairs, int entries, KeyOf keyOf) {
    int textBytes = 0;
    for (int e = 0; e < entries; ++e) {
        if (e > 0 && SameText(pairs, keyOf(e - 1), keyOf(e))) continue;
        textBytes += static_cast<int>(pairs[keyOf(e)].key.size());
    }
    int at = view.BlockSize() - textBytes;
    view.SetTextStart(static_cast<uint16_t>(at));
    int previousOffset = at;
    for (int e = 0; e < entries; ++e) {
        const std::string& key = pairs[keyOf(e)].key;
        if (e > 0 && SameText(pairs, keyOf(e - 1), keyOf(e))) {
            view.SetTextOffset(e, static_cast<uint16_t>(previousOffset));
        } else {
            std::memcpy(view.Data() + at, key.data(), key.size());
            view.SetTextOffset(e, static_cast<uint16_t>(at));
            previousOffset = at;
            at += static_cast<int>(key.size());
        }
        view.SetTextLength(e, static_cast<uint16_t>(key.size()));
        view.SetDataRef(e, pairs[keyOf(e)].dataRef);
    }
}

bool CheckInput(std::span<const IndexPair> pairs, CompareFunction order, int blockSize, std::string& error) {
    if (blockSize < kControlBlockMinSize || blockSize > 32767) {
        error = "block size " + std::to_string(blockSize) + " is outside 28..32767";
        return false;
    }
    const size_t maxKey = static_cast<size_t>(blockSize - kControlBlockMinSize);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].key.size() > maxKey) {
            error = "key " + std::to_string(i) + " is longer than " + std::to_string(maxKey) + " bytes";
            return false;
        }
        if (i == 0 || order == nullptr) continue;
        const IndexPair& a = pairs[i - 1];
        const IndexPair& b = pairs[i];
        int c = order(reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int16_t>(a.key.size()),
                      reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int16_t>(b.key.size()));
        if (c > 0 || (c == 0 && a.dataRef >= b.dataRef)) {
            error = "pairs " + std::to_string(i - 1) + " and " + std::to_string(i) + " are not in storage order";
            return false;
        }
    }
    return true;
}

// Writes the leaves, packed left to right in pair order from block 1, and
// gives the level above its children.
bool WriteLeaves(BlockWriter& writer, std::span<const IndexPair> pairs, int blockSize, int32_t& nextBlock,
                 ControlBlock& control, std::vector<Child>& level) {
    // 8 bytes of reference per pair, plus its text unless shared.
    std::vector<PlannedNode> leaves = PlanLevel(pairs.size(), blockSize, [&](size_t i, size_t position) {
        bool shared = position > 0 && SameText(pairs, i - 1, i);
        return kLeafRefSize + (shared ? 0 : static_cast<int>(pairs[i].key.size()));
    });
    level.reserve(leaves.size());
    for (size_t n = 0; n < leaves.size(); ++n) {
        PlannedNode& leaf = leaves[n];
        leaf.block = nextBlock++;
        NodeView view(writer.Clear(), blockSize);
        view.SetFirstChild(kLeafMark);
        view.SetPrevBlock(n == 0 ? 0 : leaf.block - 1);
        view.SetNextBlock(n + 1 == leaves.size() ? 0 : leaf.block + 1);
        int entries = static_cast<int>(leaf.end - leaf.begin);
        view.SetEntryCount(static_cast<int16_t>(entries));
        LayOutTexts(view, pairs, entries, [&](int e) { return leaf.begin + static_cast<size_t>(e); });
        if (!writer.Write(leaf.block)) return false;
        level.push_back(Child{leaf.block, leaf.begin});
    }
    control.firstLeaf = leaves.front().block;
    control.lastLeaf = leaves.back().block;
    control.levels = 1;
    return true;
}

// Splits the children of a level into index nodes. A node's first child
// needs no entry; every further child costs a 12-byte reference and its key.
std::vector<PlannedNode> PlanIndexLevel(std::span<const IndexPair> pairs, const std::vector<Child>& level,
                                        int blockSize) {
    auto indexBytes = [&](size_t i, size_t position) {
        if (position == 0) return 0;
        // The first child has no entry, so the first entry's text is never
        // shared.
        bool shared = position > 1 && SameText(pairs, level[i - 1].firstPair, level[i].firstPair);
        return kIndexRefSize + (shared ? 0 : static_cast<int>(pairs[level[i].firstPair].key.size()));
    };
    std::vector<PlannedNode> nodes = PlanLevel(level.size(), blockSize, indexBytes);
    // A last node with a single child would have no entry: it takes the last
    // child of a left neighbour that has three or more (a node of two
    // children always fits, since every key fits beside its reference), or
    // joins a neighbour of two when all three fit one node. Only keys of
    // hundreds of bytes can leave neither way open; the node then keeps its
    // one child and no entry, which descent handles like any other index
    // node.
    if (nodes.size() > 1 && nodes.back().end - nodes.back().begin == 1) {
        PlannedNode& left = nodes[nodes.size() - 2];
        if (left.end - left.begin >= 3) {
            --left.end;
            --nodes.back().begin;
        } else {
            int used = kNodeHeaderSize;
            for (size_t i = left.begin; i < nodes.back().end; ++i) used += indexBytes(i, i - left.begin);
            if (used <= blockSize) {
                left.end = nodes.back().end;
                nodes.pop_back();
            }
        }
    }
    return nodes;
}

// Writes one index level over the level below and replaces level by it.
bool WriteIndexLevel(BlockWriter& writer, std::span<const IndexPair> pairs, int blockSize, int32_t& nextBlock,
                     std::vector<Child>& level, BulkLoadStats& counts) {
    std::vector<PlannedNode> nodes = PlanIndexLevel(pairs, level, blockSize);
    std::vector<Child> above;
    above.reserve(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {
        PlannedNode& node = nodes[n];
        node.block = nextBlock++;
        NodeView view(writer.Clear(), blockSize);
        view.SetFirstChild(level[node.begin].block);
        view.SetPrevBlock(n == 0 ? 0 : node.block - 1);
        view.SetNextBlock(n + 1 == nodes.size() ? 0 : node.block + 1);
        int entries = static_cast<int>(node.end - node.begin - 1);
        view.SetEntryCount(static_cast<int16_t>(entries));
        auto childOf = [&](int e) { return node.begin + 1 + static_cast<size_t>(e); };
        LayOutTexts(view, pairs, entries, [&](int e) { return level[childOf(e)].firstPair; });
        for (int e = 0; e < entries; ++e) view.SetChildBlock(e, level[childOf(e)].block);
        if (!writer.Write(node.block)) return false;
        above.push_back(Child{node.block, level[node.begin].firstPair});
    }
    counts.indexNodes += static_cast<int32_t>(nodes.size());
    level = std::move(above);
    return true;
}

}  // namespace

bool BulkLoadIndex(const BlockSink& sink, std::span<const IndexPair> pairs, CompareFunction order, int blockSize,
                   std::string& error, BulkLoadStats* stats) {
    if (!CheckInput(pairs, order, blockSize, error)) return false;
    BlockWriter writer(sink, blockSize);
    ControlBlock control;
    control.blockSize = static_cast<int16_t>(blockSize);
    BulkLoadStats counts;
    int32_t nextBlock = 1;
    bool written = true;
    if (!pairs.empty()) {
        std::vector<Child> level;
        written = WriteLeaves(writer, pairs, blockSize, nextBlock, control, level);
        counts.leaves = static_cast<int32_t>(level.size());
        // Index levels until one node remains, the root.
        while (written && level.size() > 1) {
            written = WriteIndexLevel(writer, pairs, blockSize, nextBlock, level, counts);
            ++control.levels;
        }
        if (written) control.rootBlock = level.front().block;
        control.highBlock = nextBlock - 1;
    }
    uint8_t* block0 = writer.Clear();
    EncodeControl(control, block0);
    StoreControlParity(block0);
    if (!written || !writer.Write(0) || !writer.Flush()) {
        error = "cannot write the index";
        return false;
    }
    counts.levels = control.levels;
    counts.highBlock = control.highBlock;
    if (stats) *stats = counts;
    return true;
}

bool BulkLoadIndex(const std::string& path, std::span<const IndexPair> pairs, CompareFunction order, int blockSize,
                   std::string& error, BulkLoadStats* stats) {
    platform::File file;
    platform::OpenOptions options;
    options.access = platform::Access::ReadWrite;
    options.share = platform::Share::Exclusive;
    options.create = true;
    options.truncate = true;
    options.resolveCase = false;
    if (!file.Open(path, options)) {
        error = "cannot create " + path + ": " + std::strerror(file.LastError());
        return false;
    }
    BlockSink sink = [&file](int64_t offset, std::span<const uint8_t> bytes) { return file.WriteAt(offset, bytes); };
    if (!BulkLoadIndex(sink, pairs, order, blockSize, error, stats)) {
        if (file.LastError() != 0) error = "cannot write " + path + ": " + std::strerror(file.LastError());
        return false;
    }
    if (!file.Sync()) {
        error = "cannot write " + path + ": " + std::strerror(file.LastError());
        return false;
    }
    return true;
}

}  // namespace kestrin
