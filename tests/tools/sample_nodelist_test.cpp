// The sample nodelist generator: deterministic, the size asked for, every
// kind of entry, and a list the compiler takes without a warning.
#include "tools/kestrin/sample_nodelist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "kestrin/tools.h"
#include "tests/support/test_support.h"

namespace kestrin {
namespace {

struct Sample {
    std::string nodelist, points;
    SampleCounts counts;
};

Sample Make(int64_t nodes, int64_t points, uint32_t seed) {
    std::ostringstream list, pts;
    Sample s;
    s.counts = WriteSampleNodelist(SampleOptions{nodes, points, seed}, list, &pts);
    s.nodelist = list.str();
    s.points = pts.str();
    return s;
}

// FNV-1a of a text: stable on every platform and compiler.
uint64_t Fingerprint(const std::string& text) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// The same options give the same bytes whatever compiled the generator: the
// lists of a seed are fixed (benchmarks and their published figures rely on
// them), so these are the fingerprints of two of them.
TEST(SampleNodelist, TheBytesOfASeedAreFixed) {
    Sample s = Make(300, 20, 3);
    EXPECT_EQ(Fingerprint(s.nodelist), 0x735f1a9650199f97ULL);
    EXPECT_EQ(Fingerprint(s.points), 0xf9cc6ceddc820ec7ULL);
}

TEST(SampleNodelist, DeterministicAndSized) {
    Sample a = Make(3000, 500, 42), b = Make(3000, 500, 42), c = Make(3000, 500, 43);
    EXPECT_EQ(a.nodelist, b.nodelist);
    EXPECT_EQ(a.points, b.points);
    EXPECT_NE(a.nodelist, c.nodelist);
    EXPECT_EQ(a.counts.entries, 3000);
    EXPECT_EQ(a.counts.points, 500);

    // Count entries by keyword and sysop names, from the text itself.
    std::istringstream in(a.nodelist);
    std::string line;
    std::map<std::string, int> keywords;
    std::map<std::string, int> sysops;
    int entries = 0;
    bool crlf = true, punctuation = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
        crlf = crlf && line.back() == '\r';
        ++entries;
        std::vector<std::string> fields;
        std::stringstream f(line);
        for (std::string x; std::getline(f, x, ',');) fields.push_back(x);
        ASSERT_GE(fields.size(), 7u) << line;
        ++keywords[fields[0]];
        ++sysops[fields[4]];
        punctuation = punctuation || fields[4].find_first_of("'-.") != std::string::npos;
    }
    EXPECT_EQ(entries, 3000);
    EXPECT_TRUE(crlf);
    EXPECT_TRUE(punctuation);
    for (const char* k : {"Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down", ""})
        EXPECT_GT(keywords[k], 0) << "keyword '" << k << "'";
    EXPECT_GE(keywords["Zone"], 3);
    EXPECT_EQ(keywords["Down"], a.counts.down);
    int repeated = 0;
    for (const auto& [name, count] : sysops) repeated += count > 1;
    EXPECT_GT(repeated, 10);
}

TEST(SampleNodelist, CompilesCleanly) {
    testing_support::TempDir dir;
    Sample s = Make(2000, 300, 5);
    std::ofstream(dir.File("list.txt"), std::ios::binary) << s.nodelist;
    std::ofstream(dir.File("points.txt"), std::ios::binary) << s.points;
    CompileOptions options;
    options.nodelistPath = dir.File("list.txt");
    options.pointlistPath = dir.File("points.txt");
    options.outDir = dir.Path();
    CompileResult r = CompileNodelist(options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front().line << ": " << r.warnings.front().text;
    EXPECT_EQ(r.nodes, 2000 - s.counts.down + 300);
    EXPECT_EQ(r.points, 300);
}

}  // namespace
}  // namespace kestrin
