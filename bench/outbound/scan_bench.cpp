// The outbound scan against its floor, in the same run.
//
// The tree: an outbound of 20,000 files (5,000 attach lists of 10 lines
// each, ArcMail bundles, packets, request files, no-connect counters, other
// files), an own point directory, and five zone directories beside it. The
// floor reads the same directories and stats every file found in them and
// every other file an attach-list line names, which no scan can avoid.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "outbound/core/asked.h"
#include "outbound/core/manager.h"
#include "outbound/core/scan.h"

namespace {

constexpr int kAttachLists = 5000;
constexpr int kBundles = 6000;
constexpr int kPackets = 4000;
constexpr int kRequests = 2000;
constexpr int kCounters = 1000;
constexpr int kOthers = 500;
constexpr int kPointFiles = 1500;  // in the own point directory
constexpr int kLocalFiles = 1000;  // files outside the outbound that lines name
constexpr int kZoneFiles = 300;    // in each of the five zone directories

class Tree {
public:
    Tree() {
        char pattern[] = "/tmp/orv-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        out_ = root_ + "/out";
        std::filesystem::create_directories(out_ + "/00fa0011.pnt");
        std::filesystem::create_directories(root_ + "/files");
        for (int z = 3; z < 8; ++z) {
            char zone[16];
            std::snprintf(zone, sizeof zone, ".%03x", z);
            std::filesystem::create_directories(out_ + zone);
            for (int i = 0; i < kZoneFiles; ++i) Write(out_ + zone + "/" + Name(i, 1, ".out"), std::string(60, 'p'));
        }
        for (int i = 0; i < kLocalFiles; ++i) Write(root_ + "/files/f" + std::to_string(i) + ".zip", "zip");
        static const char* kDays[] = {".su0", ".mo0", ".tu0", ".we0", ".th0", ".fr0", ".sa0"};
        for (int i = 0; i < kBundles; ++i) Write(out_ + "/" + Name(0, i, kDays[i % 7]), "bundle");
        for (int i = 0; i < kAttachLists; ++i) {
            std::string text;
            for (int k = 0; k < 10; ++k) {
                int n = i * 10 + k;
                if (k < 7)
                    text += "^" + out_ + "/" + Name(0, n % kBundles, kDays[(n % kBundles) % 7]) + "\n";
                else if (k < 9)
                    text += "#" + root_ + "/files/f" + std::to_string(n % kLocalFiles) + ".zip\n";
                else
                    text += root_ + "/files/missing" + std::to_string(i) + ".zip\n";
            }
            Write(out_ + "/" + Name(250, i, i % 2 ? ".flo" : ".clo"), text);
        }
        for (int i = 0; i < kPackets; ++i) Write(out_ + "/" + Name(251, i, ".out"), std::string(120, 'p'));
        for (int i = 0; i < kRequests; ++i) Write(out_ + "/" + Name(252, i, ".req"), "FILES\nNODELIST.Z99 !PW\n");
        for (int i = 0; i < kCounters; ++i) Write(out_ + "/" + Name(253, i, ".$$1"), std::string("\x02\x00", 2));
        for (int i = 0; i < kOthers; ++i) Write(out_ + "/other" + std::to_string(i) + ".txt", "x");
        for (int i = 0; i < kPointFiles; ++i) Write(out_ + "/00fa0011.pnt/" + Name(0, i + 1, ".out"), "p");
    }
    ~Tree() { std::filesystem::remove_all(root_); }
    const std::string& Out() const { return out_; }

private:
    static std::string Name(int net, int node, const char* extension) {
        char name[32];
        std::snprintf(name, sizeof name, "%04x%04x%s", net, node, extension);
        return name;
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string root_, out_;
};

Tree& SharedTree() {
    static Tree tree;
    return tree;
}

orv::OutboundSettings Settings() {
    orv::OutboundSettings s;
    s.own = {2, 250, 17, 0};
    s.outboundPath = SharedTree().Out();
    s.currentZone = 2;
    return s;
}

// Every file name the attach lists of the outbound name (read once, outside
// the timing: the floor is charged only for the stats).
const std::vector<std::string>& NamedFiles() {
    static std::vector<std::string> named = [] {
        std::set<std::string> all;
        auto result = orv::ScanOutbound(Settings());
        // Files in the directories the floor reads are stat-ed there already.
        std::string outPrefix = SharedTree().Out() + "/";
        for (auto& item : result.items) {
            if (item.Kind() != orv::KindAttachedFile) continue;
            std::string path(orv::NamedFileOfLine(item.line));
            bool inOutbound = path.compare(0, outPrefix.size(), outPrefix) == 0 &&
                              path.find('/', outPrefix.size()) == std::string::npos;
            if (!inOutbound) all.insert(path);
        }
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return named;
}

size_t ReadAndStat(const std::string& dir) {
    size_t count = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        if (e->d_name[0] != '.' && ::fstatat(fd, e->d_name, &st, 0) == 0) ++count;
    }
    ::closedir(d);
    return count;
}

void BM_Floor(benchmark::State& state) {
    const std::string out = SharedTree().Out();
    const auto& named = NamedFiles();
    for (auto _ : state) {
        size_t count = ReadAndStat(out) + ReadAndStat(out + "/00fa0011.pnt");
        struct stat st;
        for (auto& path : named) count += ::stat(path.c_str(), &st) == 0;
        benchmark::DoNotOptimize(count);
    }
    state.counters["files"] = static_cast<double>(ReadAndStat(out) + ReadAndStat(out + "/00fa0011.pnt"));
}

void BM_Scan(benchmark::State& state) {
    auto settings = Settings();
    size_t items = 0;
    for (auto _ : state) {
        auto result = orv::ScanOutbound(settings);
        items = result.items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}

// What the list shows after a scan: the rows of every shown item.
void BM_ScanAndFill(benchmark::State& state) {
    auto settings = Settings();
    for (auto _ : state) {
        auto result = orv::ScanOutbound(settings);
        auto rows = orv::FillListView(result.items, orv::kFilterableKinds);
        benchmark::DoNotOptimize(rows.data());
    }
}

struct SilentSink : orv::MessageSink {
    std::string last;
    orv::Button Show(const orv::Message& m) override {
        last = m.title + ": " + m.text;
        return orv::Button::Yes;
    }
};
struct NoNodelist : orv::NodeLookup {
    int FindNode(const orv::FidoAddress&, NodeRecord&) override { return ResultNodeIndexOpen; }
};

// The rescan that closes an operation: a flavor change (untimed) and then
// the manager's rescan (timed).
void BM_RescanAfterOperation(benchmark::State& state) {
    SilentSink sink;
    NoNodelist lookup;
    orv::ManagerConfig config;
    config.settings = Settings();
    orv::OutboundManager manager(config, sink, lookup);
    manager.Rescan();
    // The benchmark may run this function more than once on the same tree.
    bool crash = manager.FindItem("00fb0000.out") != nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        orv::OutboundItem* item = manager.FindItem(crash ? "00fb0000.out" : "00fb0000.cut");
        if (!item || !orv::asked::ChangeFlavor(manager, *item, crash ? orv::FlavorCrash : orv::FlavorNormal)) {
            static std::string why;
            why = "flavor change failed: " + (item ? sink.last : std::string("no item"));
            state.SkipWithError(why.c_str());
            break;
        }
        crash = !crash;
        state.ResumeTiming();
        manager.Rescan();
    }
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanAfterOperation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
