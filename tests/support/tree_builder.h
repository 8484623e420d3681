// Builds index files of a chosen shape for tests: a given number of entries
// per leaf and children per index node, so that searches meet leaf
// boundaries, duplicates that span leaves and trees of several levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Pair {
    std::string key;
    int32_t dataRef = 0;
};

struct TreeShape {
    int blockSize = 512;
    int leafCapacity = 8;  // entries per leaf (the last leaf may hold fewer)
    int fanout = 4;        // children per index node
    bool shareEqualTexts = false;
};

// pairs must already be in the file's storage order. An empty list gives an
// empty index (control block only). Returns false when a node would not fit
// its block.
bool BuildIndexFile(const std::string& path, const std::vector<Pair>& pairs, const TreeShape& shape);

std::string NodeKeyText(int zone, int net, int node);
std::string PointKeyText(int zone, int net, int node, int point);

}  // namespace testing_support
