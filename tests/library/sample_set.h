// A nodelist set for tests that change files: the sample generator's list
// of a given size, written beside the set and compiled into it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestrin/tools.h"
#include "tests/support/test_support.h"
#include "tools/kestrin/sample_nodelist.h"

namespace kestrin {

// Writes the sample list of nodes entries (seed) to dir/list.txt and
// compiles it into outDir; the set's files, or empty ones with a test
// failure recorded.
inline NodelistFiles CompileSampleSet(const testing_support::TempDir& dir, const std::string& outDir, int64_t nodes,
                                      uint32_t seed) {
    SampleOptions options;
    options.nodes = nodes;
    options.seed = seed;
    std::ostringstream list;
    WriteSampleNodelist(options, list, nullptr);
    std::string text = list.str();
    if (!testing_support::WriteBytes(dir.File("list.txt"), std::vector<uint8_t>(text.begin(), text.end()))) {
        ADD_FAILURE() << "cannot write " << dir.File("list.txt");
        return NodelistFiles{};
    }
    CompileOptions compile;
    compile.nodelistPath = dir.File("list.txt");
    compile.outDir = outDir;
    CompileResult r = CompileNodelist(compile);
    if (!r.ok) {
        ADD_FAILURE() << r.error;
        return NodelistFiles{};
    }
    return NodelistFilesIn(outDir);
}

}  // namespace kestrin
