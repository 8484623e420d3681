// Writing a whole index file at once from pairs already in storage order.
//
// The nodelist compiler knows every key before it writes an index, so it does
// not insert pair by pair: the leaves are packed left to right in pair order,
// then each index level is built over the level below, one entry per child
// after the first (the child's first pair), until one node is left, the
// root. Blocks are numbered in the order they are written: the leaves from
// block 1, then each index level in turn, the root last. Every level is
// chained by PrevBlock / NextBlock, and the control block names the root, the
// two ends of the leaf chain, the number of levels and the highest block.
// There are no free blocks.
//
// Within a node, an entry whose key text is byte-for-byte equal to the one
// before it shares that entry's stored copy.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "library/engine/engine.h"

namespace kestrin {

struct IndexPair {
    std::string key;
    int32_t dataRef = 0;
};

constexpr int kDefaultBlockSize = 512;

struct BulkLoadStats {
    int32_t leaves = 0;
    int32_t indexNodes = 0;
    int16_t levels = 0;
    int32_t highBlock = 0;
};

// Where the blocks of a new index go: writes bytes at offset of the new
// file; false when the write fails.
using BlockSink = std::function<bool(int64_t offset, std::span<const uint8_t> bytes)>;

// Writes an index holding pairs through sink, into a new, empty file. order
// is the file's storage order (for example NodeKeyCompare): the pairs must
// be ascending by it and then by DataRef as a signed number, and a pair
// equal to its predecessor in both is refused. blockSize is 28..32767 and
// every key must fit a node with its reference: at most blockSize - 28
// bytes. Returns false with a message in error when the pairs break these
// rules or a write fails; the file is then incomplete.
bool BulkLoadIndex(const BlockSink& sink, std::span<const IndexPair> pairs, CompareFunction order, int blockSize,
                   std::string& error, BulkLoadStats* stats = nullptr);

// The same into the file at path, created or truncated, and synced (for
// tests and benchmarks; the tools replace a nodelist's files as one).
bool BulkLoadIndex(const std::string& path, std::span<const IndexPair> pairs, CompareFunction order, int blockSize,
                   std::string& error, BulkLoadStats* stats = nullptr);

}  // namespace kestrin
