// A deterministic sample nodelist for demos, tests and benchmarks.
//
// The same options always give the same bytes, on any machine: the generator
// draws from std::mt19937 (whose sequence the language fixes) and maps draws
// to ranges itself. The list looks like a real distribution nodelist: a
// header comment, several zones, each with regions and nets, hosts and hubs,
// Pvt, Hold and Down entries, sysops who run several systems, names with
// apostrophes, hyphens and dots, CR LF line ends and a closing end-of-file
// mark. The point list has Boss lines, each followed by a few points.
#pragma once

#include <cstdint>
#include <ostream>

namespace kestrin {

struct SampleOptions {
    int64_t nodes = 1000;  // entries of the nodelist, coordinators included
    int64_t points = 0;    // points of the point list
    uint32_t seed = 1;
    // One more net at the end of the last zone, for benchmarks of whole-net
    // listings: this many live entries, its host included, and no points.
    // The first largeNetOneSysop of its nodes are run by one sysop,
    // "Bench_Sysop" (key "Sysop, Bench", which no other name gives).
    int64_t largeNetEntries = 0;
    int64_t largeNetOneSysop = 0;
};

struct SampleCounts {
    int64_t entries = 0;  // lines written to the nodelist (not comments)
    int64_t down = 0;     // of which Down entries
    int64_t points = 0;
};

// Writes the nodelist to nodelist and, when pointlist is given, the point
// list to it (points need live nodes to hang on: with no points asked for it
// stays a header only). Returns what was written.
SampleCounts WriteSampleNodelist(const SampleOptions& options, std::ostream& nodelist, std::ostream* pointlist);

}  // namespace kestrin
