// Compiling the whole generated nodelist into the three Version 7 files,
// measured in the same run against SQLite storing the same records: one
// transaction with the table, every row and both indexes (address and sysop
// key), in a file database with the default journal.
//
// The SQLite side gets its rows already decoded in memory; the compiler
// reads and parses the text list. That favours SQLite, and is said so
// wherever the figures are shown.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_workspace.h"
#include "library/api/nodelist_compiler.h"

namespace kestrin_bench {
namespace {

Workspace* g_workspace = nullptr;

int64_t FileSize(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

void CompileV7(benchmark::State& state) {
    std::string out = g_workspace->Dir() + "/compile-v7";
    std::filesystem::create_directories(out);
    kestrin::CompileOptions options;
    options.nodelistPath = g_workspace->NodelistPath();
    options.pointlistPath = g_workspace->PointlistPath();
    options.outDir = out;
    kestrin::CompileResult result;
    for (auto _ : state) {
        result = kestrin::CompileNodelist(options);
        if (!result.ok || result.nodes != static_cast<int64_t>(g_workspace->Records().size())) {
            state.SkipWithError(("compile failed: " + result.error).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_workspace->Records().size()));
    state.counters["file_bytes"] = static_cast<double>(FileSize(result.dataPath) + FileSize(result.nodeIndexPath) +
                                                       FileSize(result.sysopIndexPath));
}

void CompileSqlite(benchmark::State& state) {
    std::string path = g_workspace->Dir() + "/compile.sqlite";
    for (auto _ : state) {
        std::string error;
        if (!g_workspace->BuildSqlite(path, error)) {
            state.SkipWithError(("SQLite: " + error).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_workspace->Records().size()));
    state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

}  // namespace
}  // namespace kestrin_bench

int main(int argc, char** argv) {
    using namespace kestrin_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Workspace workspace(ListSizeFromEnvironment());
    g_workspace = &workspace;
    benchmark::AddCustomContext("nodes", std::to_string(workspace.NodeCount()));
    benchmark::AddCustomContext("points", std::to_string(workspace.PointCount()));
    benchmark::AddCustomContext(
        "nodelist_bytes", std::to_string(FileSize(workspace.NodelistPath()) + FileSize(workspace.PointlistPath())));
    benchmark::AddCustomContext("sqlite", sqlite3_libversion());

    benchmark::RegisterBenchmark("Compile/V7", CompileV7)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Compile/SQLite", CompileSqlite)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
