/*
 * Writes a B-tree index file bottom-up for tests. The pairs, already in storage order, are cut
 * into leaves of leafCapacity entries; each level is then grouped fanout nodes at a time under new
 * index nodes until a single root remains. Block 0 is reserved and gets the control block last,
 * once the first and last leaf, root, highest block and level count are known. FillNode lays out
 * one node through NodeView, and the chain lambda links each level's nodes to their neighbours.
 * The key helpers give the binary node and point key texts that tests put in the pairs.
 */
#include "tests/support/tree_builder.h"

#include <cstring>
#include <fstream>

#include "library/engine/format.h"

namespace testing_support {

using kestrin::NodeView;

namespace {

// A node already written: its block number, and its first pair, which serves as its separator key
// in the level above.
struct BuiltNode {
    int32_t block;
    Pair first;
};

// Lays out one node's entries: references from offset 16, texts packed at the
// end of the block in entry order.
bool FillNode(NodeView& node, const std::vector<Pair>& entries, const std::vector<int32_t>* children, bool share) {
    // Index entries also carry a child block, so they use kIndexRefSize. With share set, an entry
    // whose key equals the previous one stores no text and adds nothing to textBytes.
    int refSize = children ? kestrin::kIndexRefSize : kestrin::kLeafRefSize;
    int textBytes = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!(share && i > 0 && entries[i].key == entries[i - 1].key))
            textBytes += static_cast<int>(entries[i].key.size());
    // Texts fill the tail of the block; for example, a 512-byte block with three distinct 6-byte
    // keys gives textStart 494.
    int textStart = node.BlockSize() - textBytes;
    // The header plus one reference per entry must end at or before textStart; otherwise the node
    // does not fit and the whole build returns false.
    if (kestrin::kNodeHeaderSize + static_cast<int>(entries.size()) * refSize > textStart) return false;
    node.SetEntryCount(static_cast<int16_t>(entries.size()));
    node.SetTextStart(static_cast<uint16_t>(textStart));
    int at = textStart;
    for (size_t i = 0; i < entries.size(); ++i) {
        int i2 = static_cast<int>(i);
        if (share && i > 0 && entries[i].key == entries[i - 1].key) {
            // A repeated key reuses the previous entry's text offset, which is already set because
            // entries are filled in order.
            node.SetTextOffset(i2, node.TextOffset(i2 - 1));
        } else {
            node.SetTextOffset(i2, static_cast<uint16_t>(at));
            std::memcpy(node.Data() + at, entries[i].key.data(), entries[i].key.size());
            at += static_cast<int>(entries[i].key.size());
        }
        node.SetTextLength(i2, static_cast<uint16_t>(entries[i].key.size()));
        node.SetDataRef(i2, entries[i].dataRef);
        if (children) node.SetChildBlock(i2, (*children)[i]);
    }
    return true;
}

}  // namespace

bool BuildIndexFile(const std::string& path, const std::vector<Pair>& pairs, const TreeShape& shape) {
    const int bs = shape.blockSize;
    // Block 0 starts zeroed and holds the control block's place. Node blocks are appended after
    // it, so a node's block number is its index in blocks.
    std::vector<std::vector<uint8_t>> blocks(1, std::vector<uint8_t>(static_cast<size_t>(bs), 0));
    kestrin::ControlBlock control;
    control.blockSize = static_cast<int16_t>(bs);

    std::vector<BuiltNode> level;
    // For example, 20 pairs with leafCapacity 8 give leaves of 8, 8 and 4 entries in blocks 1, 2
    // and 3.
    for (size_t start = 0; start < pairs.size(); start += static_cast<size_t>(shape.leafCapacity)) {
        size_t end = std::min(pairs.size(), start + static_cast<size_t>(shape.leafCapacity));
        std::vector<Pair> entries(pairs.begin() + static_cast<long>(start), pairs.begin() + static_cast<long>(end));
        blocks.emplace_back(static_cast<size_t>(bs), 0);
        int32_t number = static_cast<int32_t>(blocks.size() - 1);
        NodeView node(blocks.back().data(), bs);
        node.SetFirstChild(kestrin::kLeafMark);
        if (!FillNode(node, entries, nullptr, shape.shareEqualTexts)) return false;
        // start is below pairs.size() here, so entries is never empty and front() is valid.
        level.push_back({number, entries.front()});
    }
    // An empty pair list gives zero levels and no nodes at all; the control block keeps its
    // defaults apart from blockSize, highBlock and levels.
    int levels = level.empty() ? 0 : 1;
    if (!level.empty()) {
        control.firstLeaf = level.front().block;
        control.lastLeaf = level.back().block;
    }
    auto chain = [&](const std::vector<BuiltNode>& nodes) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            NodeView node(blocks[static_cast<size_t>(nodes[i].block)].data(), bs);
            // 0 stands for no neighbour; no node can have that number, because block 0 is the
            // control block.
            node.SetPrevBlock(i > 0 ? nodes[i - 1].block : 0);
            node.SetNextBlock(i + 1 < nodes.size() ? nodes[i + 1].block : 0);
        }
    };
    chain(level);
    while (level.size() > 1) {
        std::vector<BuiltNode> upper;
        for (size_t start = 0; start < level.size(); start += static_cast<size_t>(shape.fanout)) {
            size_t end = std::min(level.size(), start + static_cast<size_t>(shape.fanout));
            std::vector<Pair> entries;
            std::vector<int32_t> children;
            // The first child of each group goes in the node's first-child field, so only the
            // later children become entries, each keyed by its own first pair. For example, three
            // leaves with fanout 4 give one root with two entries, for blocks 2 and 3.
            for (size_t i = start + 1; i < end; ++i) {
                entries.push_back(level[i].first);
                children.push_back(level[i].block);
            }
            blocks.emplace_back(static_cast<size_t>(bs), 0);
            int32_t number = static_cast<int32_t>(blocks.size() - 1);
            NodeView node(blocks.back().data(), bs);
            node.SetFirstChild(level[start].block);
            if (!FillNode(node, entries, &children, shape.shareEqualTexts)) return false;
            // The new node's separator is its leftmost child's first pair, passed up to the next
            // level.
            upper.push_back({number, level[start].first});
        }
        chain(upper);
        // The loop ends with one node, the root. A single leaf is its own root, with one level.
        level = std::move(upper);
        ++levels;
    }
    if (!level.empty()) control.rootBlock = level.front().block;
    control.highBlock = static_cast<int32_t>(blocks.size() - 1);
    control.levels = static_cast<int16_t>(levels);
    kestrin::EncodeControl(control, blocks[0].data());
    // Parity is stored after encoding, so it covers the final control fields.
    kestrin::StoreControlParity(blocks[0].data());

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& b : blocks)
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

std::string NodeKeyText(int zone, int net, int node) {
    uint8_t b[6];
    // Zone, net and node are stored as three 16-bit fields with StoreS16, giving a 6-byte key
    // text.
    kestrin::StoreS16(b, static_cast<int16_t>(zone));
    kestrin::StoreS16(b + 2, static_cast<int16_t>(net));
    kestrin::StoreS16(b + 4, static_cast<int16_t>(node));
    return std::string(reinterpret_cast<char*>(b), 6);
}

std::string PointKeyText(int zone, int net, int node, int point) {
    uint8_t b[2];
    kestrin::StoreS16(b, static_cast<int16_t>(point));
    // A point key is its node's 6-byte key followed by the point as a fourth 16-bit field, 8 bytes
    // in all.
    return NodeKeyText(zone, net, node) + std::string(reinterpret_cast<char*>(b), 2);
}

}  // namespace testing_support
