// "Missing files" cleanup of one long attach list against reading the list
// once, in the same run.
//
// The list: 10,000 or 100,000 lines, each naming a file that does not
// exist, as a list looks after a mailer lost its files. The cleanup takes
// them all out in one rewrite of the list. What any cleanup does at least:
// read the list once (BM_ReadListOnce), and, working on the item list the
// scan built, visit each of its items once (BM_WalkItems); a cleanup that a
// crash leaves whole also writes what stays durably beside the list and
// renames it over the list (BM_ReadAndRewriteDurably). The scan that
// finds the missing files comes before and is not timed (each line costs
// it a stat, however the cleanup works).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outbound/core/asked.h"
#include "outbound/core/manager.h"

namespace {

class Tree {
public:
    explicit Tree(int lines) : lines_(lines) {
        char pattern[] = "/tmp/orv-cleanup-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        out_ = root_ + "/out";
        std::filesystem::create_directories(out_);
        for (int i = 0; i < lines; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "^%s/gone/file%06d.zip\n", "/nowhere", i);
            list_ += line;
        }
        Restore();
    }
    ~Tree() { std::filesystem::remove_all(root_); }
    void Restore() const { std::ofstream(ListPath(), std::ios::binary | std::ios::trunc) << list_; }
    std::string ListPath() const { return out_ + "/00fa0012.flo"; }
    const std::string& Out() const { return out_; }
    size_t Bytes() const { return list_.size(); }
    int Lines() const { return lines_; }

private:
    int lines_;
    std::string root_, out_, list_;
};

Tree& SharedTree(int lines) {
    static std::map<int, std::unique_ptr<Tree>> trees;
    auto& tree = trees[lines];
    if (!tree) tree = std::make_unique<Tree>(lines);
    return *tree;
}

orv::ManagerConfig Config(const Tree& tree) {
    orv::ManagerConfig config;
    config.settings.own = {2, 250, 17, 0};
    config.settings.outboundPath = tree.Out();
    config.settings.currentZone = 2;
    return config;
}

// The empty-list question is answered No: the list stays, empty.
struct Sink : orv::MessageSink {
    orv::Button Show(const orv::Message& m) override {
        last = m.title + ": " + m.text;
        return m.style == orv::MessageStyle::YesNoQuery && m.id != orv::kAreYouSure ? orv::Button::No
                                                                                    : orv::Button::Yes;
    }
    std::string last;
};
struct NoNodelist : orv::NodeLookup {
    int FindNode(const orv::FidoAddress&, NodeRecord&) override { return ResultNodeIndexOpen; }
};

void BM_ReadListOnce(benchmark::State& state) {
    Tree& tree = SharedTree(static_cast<int>(state.range(0)));
    std::vector<char> buffer(tree.Bytes() + 1);
    for (auto _ : state) {
        int fd = ::open(tree.ListPath().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        benchmark::DoNotOptimize(n);
    }
    state.counters["bytes"] = static_cast<double>(tree.Bytes());
}

// Read the list, write what a cleanup of it keeps (here nothing: every line
// names a missing file) into a temporary file, fsync it, rename it over a
// list of its own and fsync the directory: the system calls of one durable
// rewrite, nothing decided about any line.
void BM_ReadAndRewriteDurably(benchmark::State& state) {
    Tree& tree = SharedTree(static_cast<int>(state.range(0)));
    std::vector<char> buffer(tree.Bytes() + 1);
    const std::string temporary = tree.Out() + "/.rewrite.tmp", target = tree.Out() + "/00fa0013.flo";
    for (auto _ : state) {
        int fd = ::open(tree.ListPath().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        benchmark::DoNotOptimize(n);
        int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = out >= 0 && ::fsync(out) == 0;
        if (out >= 0) ::close(out);
        ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
        int dir = ::open(tree.Out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0) ::close(dir);
        if (!ok) {
            state.SkipWithError("the durable rewrite failed");
            break;
        }
    }
    ::unlink(target.c_str());
}

// One visit of every item the scan made of the list, as a cleanup's walk
// over the list makes it.
void BM_WalkItems(benchmark::State& state) {
    Tree& tree = SharedTree(static_cast<int>(state.range(0)));
    tree.Restore();
    Sink sink;
    NoNodelist lookup;
    orv::OutboundManager manager(Config(tree), sink, lookup);
    manager.Rescan();
    for (auto _ : state) {
        for (auto& item : manager.Items()) item.visited = false;
        benchmark::ClobberMemory();
    }
}

void BM_CleanupMissing(benchmark::State& state) {
    Tree& tree = SharedTree(static_cast<int>(state.range(0)));
    Sink sink;
    NoNodelist lookup;
    orv::ManagerConfig config = Config(tree);
    std::unique_ptr<orv::OutboundManager> manager;
    bool cleaned = true;
    for (auto _ : state) {
        // Untimed: the check of the last run, the list back, a fresh scan.
        state.PauseTiming();
        if (manager && (!cleaned || std::filesystem::file_size(tree.ListPath()) != 0)) {
            static std::string why;
            why = "the list was not cleaned: " + sink.last;
            state.SkipWithError(why.c_str());
            break;
        }
        manager.reset();
        tree.Restore();
        manager = std::make_unique<orv::OutboundManager>(config, sink, lookup);
        manager->Rescan();
        if (manager->Items().size() != static_cast<size_t>(tree.Lines()) + 1) {
            state.SkipWithError("the scan did not find the list's lines");
            break;
        }
        orv::Answers answers;
        answers.Set(orv::kAreYouSure, orv::Button::Yes);
        state.ResumeTiming();
        cleaned = manager->Cleanup(orv::CleanupCommand::MissingFiles, answers);
    }
}

BENCHMARK(BM_ReadListOnce)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndRewriteDurably)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkItems)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanupMissing)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
