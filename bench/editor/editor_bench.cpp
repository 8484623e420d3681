// The nodelist editor's core against its floors, in the same run, on one
// generated nodelist of at least 70,000 records with a net of 5,000 entries
// and a sysop who runs 1,000 of them:
//
//   NetList        the net listed by a net-list window (a refresh: the I/O
//                  thread's conversation, one round trip per record, the
//                  rows and their texts, the table replaced) / the same
//                  library calls in a plain loop;
//   SearchType4    a system-name search of the whole data file (read-ahead
//                  stream, every record checked and its system name
//                  compared in the packed text, the matches decoded into
//                  rows) / a raw sequential read of the file;
//   AdminTree      the admin-nodes window's tree of the same file / the same
//                  raw read;
//   SysopIndex     a SysOp index search returning 1,000 rows through the I/O
//                  thread / the same library calls in a plain loop; and the
//                  same for a search that finds one row (no goal: what a
//                  refresh costs once).
//
// The editor's side is driven as the windows drive it: requests posted from
// a GUI thread (the benchmark's own, running an EventLoop) and that loop run
// until the window has its rows. Its work runs on other threads (the I/O
// thread, the scan threads and their read-ahead), so every benchmark here
// measures the CPU time of the whole process; each iteration checks the
// number of rows against what the compiled records say.
//
// Peak memory: before any timing, each measure runs once in a child process
// of its own (fork). The child gives the memory its allocator holds free
// back to the system (malloc_trim), restarts its peak resident set size from
// what is resident then (/proc/self/clear_refs), runs the measure, and
// reports how far the peak (VmHWM, the ru_maxrss of getrusage) rose: the
// counter peak_KiB. For the editor's measures this includes starting the
// editor and its I/O thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bench/support/bench_workspace.h"
#include "editor/core/editor.h"
#include "editor/core/list_entries.h"
#include "editor/core/nodelist_calls.h"
#include "kestrin/tools.h"

namespace kestrin_bench {
namespace {

constexpr int64_t kLargeNetEntries = 5000;
constexpr int64_t kOneSysopRows = 1000;
constexpr const char* kOneSysopTyped = "Bench Sysop";  // as the operator types it
constexpr const char* kOneSysopKey = "Sysop, Bench";   // the key it stands for
constexpr const char* kSystemNameSearch = "Castle";
constexpr int64_t kMinimumRecords = 70000;

// What the compiled list holds, worked out from its records before any timing.
struct Expected {
    int16_t netZone = 0, netNumber = 0;
    int64_t netRows = 0;
    int64_t sysopRows = 0;
    int64_t searchRows = 0;
    int64_t adminItems = 0;
    int64_t dataBytes = 0;
    std::string oneRowSysop;  // a sysop name that one record has, as typed
};

Workspace* g_workspace = nullptr;
Expected g_expected;
std::map<std::string, int64_t> g_peakKiB;

std::string DataDir() { return std::filesystem::path(g_workspace->DataPath()).parent_path().string(); }
std::string DataName() { return std::filesystem::path(g_workspace->DataPath()).stem().string(); }

NodeRequest MakeRequest(NodeRecord& record) {
    NodeRequest request{};
    request.NodeIndexPath = g_workspace->NodeIndexPath().c_str();
    request.SysopIndexPath = g_workspace->SysopIndexPath().c_str();
    request.DataPath = g_workspace->DataPath().c_str();
    request.Record = &record;
    return request;
}

// --- the editor, driven as its windows drive it -----------------------------

class SilentSink : public common::MessageSink {
public:
    common::Button Show(const common::Message& message) override {
        last = message.title + ": " + message.text;
        return common::Button::Ok;
    }
    std::string last;
};

class NoWindows : public orvnle::EditorHost {
public:
    void QuitMain() override {}
};

// An editor with the generated nodelist as its one (default) nodelist, its
// I/O thread started, and the benchmark's thread as its GUI thread. The
// default has no zone:net, so the main window stays empty.
class EditorRun {
public:
    EditorRun() {
        editor_ = orvnle::Editor::Create(gui_, g_workspace->Dir() + "/ORV.INI", sink_, host_, calls_);
        orvnle::NodelistEntry entry;
        entry.path = DataDir();
        entry.name = DataName();
        editor_->Settings().table.Append(entry);
        editor_->Settings().table.SetDefault(0);
        if (!editor_->StartIoThread()) Die("the I/O thread did not start");
        auto main = editor_->MainContext();
        if (!Run([&] { return main->ioWindow != nullptr && main->buildsRunning == 0; }))
            Die("the I/O thread did not report ready");
    }
    ~EditorRun() {
        editor_->StopAllThreads();
        editor_.reset();
    }
    EditorRun(const EditorRun&) = delete;
    EditorRun& operator=(const EditorRun&) = delete;

    orvnle::Editor& Editor() { return *editor_; }
    const std::string& LastMessage() const { return sink_.last; }

    // Runs the GUI thread's loop until done() holds; false after a minute.
    bool Run(const std::function<bool()>& done) { return gui_->RunUntil(done, std::chrono::minutes(1)); }
    // Waits until every build for context has ended and its rows are in.
    bool WaitBuilt(const std::shared_ptr<orvnle::WindowContext>& context) {
        return Run([&] { return context->buildsRunning == 0; });
    }
    // Runs what has been posted to the GUI thread (a closed window's end).
    void Drain() { gui_->RunPending(); }

    std::shared_ptr<orvnle::WindowContext> OpenNetList() {
        auto context = editor_->OpenList(orvnle::ListRequest{g_expected.netZone, g_expected.netNumber, 0, 0});
        if (!context || !WaitBuilt(context)) Die("the net list was not built");
        return context;
    }
    std::shared_ptr<orvnle::WindowContext> OpenSearch(orvnle::SearchType type, const std::string& text) {
        orvnle::SearchRequest request;
        request.text = text;
        request.type = type;
        auto context = editor_->OpenSearch(request);
        if (!context || !WaitBuilt(context)) Die("the search was not built");
        return context;
    }
    // Refresh: the window's list built again; the number of rows it has then.
    int64_t Rebuild(const std::shared_ptr<orvnle::WindowContext>& context) {
        editor_->Refresh(context);
        if (!WaitBuilt(context)) return -1;
        return context->entries.RowCount();
    }
    // An admin-nodes window opened, its tree read, the window closed; the
    // number of items the tree had.
    int64_t AdminTreeOnce() {
        auto context = editor_->OpenAdmin(0);
        if (!context || !WaitBuilt(context)) return -1;
        int64_t items = context->admin.Size();
        editor_->CloseWindow(context);
        Drain();
        return items;
    }

private:
    std::shared_ptr<orvnle::EventLoop> gui_ = std::make_shared<orvnle::EventLoop>();
    SilentSink sink_;
    NoWindows host_;
    orvnle::LibraryCalls calls_;
    std::shared_ptr<orvnle::Editor> editor_;
};

// --- the floors ---------------------------------------------------------------

// The records of an enumeration already started (find-first answered 0)
// through FindNext to its end, then FindClose; with rows, each record also
// becomes a list row as a window keeps it. The records, -1 on a failure.
int64_t EnumerationLoop(NodeRequest& request, bool rows) {
    orvnle::ListRows made;
    int64_t count = 0;
    int result = ResultOk;
    do {
        ++count;
        if (rows) made.Append(*request.Record);
    } while ((result = V7FindNext(&request)) == ResultOk);
    V7FindClose(&request);
    benchmark::DoNotOptimize(made.Empty() ? nullptr : &made[0]);
    return result == ResultNoMore ? count : -1;
}

// The net's records through the library in a plain loop.
int64_t NetListLoop(bool rows) {
    NodeRecord r{};
    r.Zone = g_expected.netZone;
    r.Net = g_expected.netNumber;
    NodeRequest request = MakeRequest(r);
    request.KeyLength = 4;
    if (V7FindFirstNode(&request) != ResultOk) return -1;
    return EnumerationLoop(request, rows);
}

int64_t SysopLoop(const std::string& name, bool rows) {
    NodeRecord r{};
    std::strncpy(r.SysopName, name.c_str(), sizeof r.SysopName - 1);
    NodeRequest request = MakeRequest(r);
    if (V7FindFirstSysOp(&request) != ResultOk) return -1;
    return EnumerationLoop(request, rows);
}

// The data file read from start to end in blocks of the editor's buffer
// size, nothing done with the bytes; the bytes read, -1 on a failure.
int64_t RawRead() {
    static std::vector<uint8_t> block(16384);
    int fd = ::open(g_workspace->DataPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t total = 0;
    ssize_t got;
    while ((got = ::read(fd, block.data(), block.size())) > 0) total += got;
    ::close(fd);
    benchmark::DoNotOptimize(block.data());
    return got < 0 ? -1 : total;
}

// The library's own sequential reader over the file, every record decoded
// (or, skimming, every record checked and stepped over by its header, none
// decoded): not a floor, but where a scan's time goes.
int64_t LibraryReaderLoop(bool skim) {
    kestrin::DataFileReader reader;
    kestrin::DataRecordReader::Options options;
    options.skipDeleted = true;
    options.readSize = 16384;
    if (!reader.Open(g_workspace->DataPath(), options)) return -1;
    kestrin::DataRecordView view;
    int64_t count = 0;
    kestrin::DataRecordReader::Step step;
    while ((step = skim ? reader.Skim(view) : reader.Next(view)) == kestrin::DataRecordReader::Step::Record) ++count;
    benchmark::DoNotOptimize(view.record);
    benchmark::DoNotOptimize(view.header);
    return step == kestrin::DataRecordReader::Step::End ? count : -1;
}

// --- benchmarks ---------------------------------------------------------------

void SetPeak(benchmark::State& state, const std::string& name) {
    auto it = g_peakKiB.find(name);
    if (it != g_peakKiB.end()) state.counters["peak_KiB"] = static_cast<double>(it->second);
}

// A benchmark whose one step returns a count that must be expected.
void Counted(benchmark::State& state, const std::string& name, const std::function<int64_t()>& step, int64_t expected) {
    for (auto _ : state) {
        int64_t got = step();
        if (got != expected) {
            static std::string why;
            why = name + ": " + std::to_string(got) + " where " + std::to_string(expected) + " were expected";
            state.SkipWithError(why.c_str());
            break;
        }
    }
    SetPeak(state, name);
}

void NetListFloor(benchmark::State& state) {
    Counted(
        state, "NetList/Floor", [] { return NetListLoop(false); }, g_expected.netRows);
    state.SetItemsProcessed(state.iterations() * g_expected.netRows);
}

void NetListFloorWithRows(benchmark::State& state) {
    Counted(
        state, "NetList/FloorWithRows", [] { return NetListLoop(true); }, g_expected.netRows);
    state.SetItemsProcessed(state.iterations() * g_expected.netRows);
}

void NetListEditor(benchmark::State& state) {
    EditorRun run;
    auto context = run.OpenNetList();
    Counted(
        state, "NetList/Editor", [&] { return run.Rebuild(context); }, g_expected.netRows);
    state.SetItemsProcessed(state.iterations() * g_expected.netRows);
}

void SysopIndexFloor(benchmark::State& state) {
    Counted(
        state, "SysopIndex/Floor", [] { return SysopLoop(kOneSysopTyped, false); }, g_expected.sysopRows);
}

void SysopIndexFloorWithRows(benchmark::State& state) {
    Counted(
        state, "SysopIndex/FloorWithRows", [] { return SysopLoop(kOneSysopTyped, true); }, g_expected.sysopRows);
}

void SysopIndexEditor(benchmark::State& state) {
    EditorRun run;
    auto context = run.OpenSearch(orvnle::SearchType::SysopIndex, kOneSysopTyped);
    Counted(
        state, "SysopIndex/Editor", [&] { return run.Rebuild(context); }, g_expected.sysopRows);
}

// What a refresh costs once, whatever the rows: a SysOp index search that
// finds one row, against the same calls in a plain loop.
void SysopIndexEditorOneRow(benchmark::State& state) {
    EditorRun run;
    auto context = run.OpenSearch(orvnle::SearchType::SysopIndex, g_expected.oneRowSysop);
    Counted(
        state, "SysopIndex/EditorOneRow", [&] { return run.Rebuild(context); }, 1);
}

void SysopIndexFloorOneRow(benchmark::State& state) {
    Counted(
        state, "SysopIndex/FloorOneRow", [] { return SysopLoop(g_expected.oneRowSysop, true); }, 1);
}

void DataFileRawRead(benchmark::State& state) {
    Counted(state, "DataFile/RawRead", RawRead, g_expected.dataBytes);
    state.SetBytesProcessed(state.iterations() * g_expected.dataBytes);
}

void DataFileLibraryReader(benchmark::State& state) {
    Counted(
        state, "DataFile/LibraryReader", [] { return LibraryReaderLoop(false); },
        static_cast<int64_t>(g_workspace->Records().size()));
    state.SetBytesProcessed(state.iterations() * g_expected.dataBytes);
}

void DataFileLibrarySkim(benchmark::State& state) {
    Counted(
        state, "DataFile/LibrarySkim", [] { return LibraryReaderLoop(true); },
        static_cast<int64_t>(g_workspace->Records().size()));
    state.SetBytesProcessed(state.iterations() * g_expected.dataBytes);
}

void SearchType4Editor(benchmark::State& state) {
    EditorRun run;
    auto context = run.OpenSearch(orvnle::SearchType::SystemName, kSystemNameSearch);
    Counted(
        state, "SearchType4/Editor", [&] { return run.Rebuild(context); }, g_expected.searchRows);
    state.SetBytesProcessed(state.iterations() * g_expected.dataBytes);
}

void AdminTreeEditor(benchmark::State& state) {
    EditorRun run;
    Counted(
        state, "AdminTree/Editor", [&] { return run.AdminTreeOnce(); }, g_expected.adminItems);
    state.SetBytesProcessed(state.iterations() * g_expected.dataBytes);
}

// --- the ratios ----------------------------------------------------------------

// The console table, and after it the ratios the goals are about, from the
// medians of the repetitions (or from the one run without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single)
                times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Ratio {
            const char* measure;
            const char* floor;
            double goal;  // 0: no goal, shown to tell where the time goes
        };
        const Ratio ratios[] = {
            {"NetList/Editor", "NetList/Floor", 1.3},
            {"NetList/Editor", "NetList/FloorWithRows", 0},
            {"SearchType4/Editor", "DataFile/RawRead", 1.5},
            {"SearchType4/Editor", "DataFile/LibraryReader", 0},
            {"AdminTree/Editor", "DataFile/RawRead", 1.5},
            {"AdminTree/Editor", "DataFile/LibraryReader", 0},
            {"SearchType4/Editor", "DataFile/LibrarySkim", 0},
            {"AdminTree/Editor", "DataFile/LibrarySkim", 0},
            {"DataFile/LibrarySkim", "DataFile/RawRead", 0},
            {"SysopIndex/Editor", "SysopIndex/Floor", 1.3},
            {"SysopIndex/Editor", "SysopIndex/FloorWithRows", 0},
            {"SysopIndex/EditorOneRow", "SysopIndex/FloorOneRow", 0},
        };
        std::ostream& out = GetOutputStream();
        out << "\n| Measure | Against | Wall | CPU | Goal | Met (CPU) | Peak memory |\n|---|---|---|---|---|---|---|\n";
        for (const Ratio& r : ratios) {
            auto m = times_.find(r.measure), f = times_.find(r.floor);
            if (m == times_.end() || f == times_.end()) continue;
            char line[256];
            std::snprintf(line, sizeof line, "| %s | %s | %.2fx | %.2fx | %s | %s | %s KiB / %s KiB |\n", r.measure,
                          r.floor, m->second.real / f->second.real, m->second.cpu / f->second.cpu,
                          r.goal > 0 ? ("<= " + Fixed(r.goal) + "x").c_str() : "-",
                          r.goal > 0 ? (m->second.cpu / f->second.cpu <= r.goal ? "yes" : "no") : "-",
                          Peak(r.measure).c_str(), Peak(r.floor).c_str());
            out << line;
        }
    }

private:
    struct Times {
        double real = 0, cpu = 0;
    };
    static std::string Fixed(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    static std::string Peak(const std::string& name) {
        auto it = g_peakKiB.find(name);
        return it == g_peakKiB.end() ? "-" : std::to_string(it->second);
    }
    std::map<std::string, Times> times_;
};

// --- setup ----------------------------------------------------------------------

void WorkOutExpected() {
    const std::vector<ListRecord>& records = g_workspace->Records();
    if (static_cast<int64_t>(records.size()) < kMinimumRecords)
        Die("the list compiled to " + std::to_string(records.size()) + " records, fewer than " +
            std::to_string(kMinimumRecords));
    std::map<std::pair<int16_t, int16_t>, int64_t> nets;
    std::string searched = kestrin::StoredText(kSystemNameSearch);
    for (const ListRecord& lr : records) {
        const NodeRecord& r = lr.record;
        int64_t& inNet = nets[{r.Zone, r.Net}];
        if (++inNet > g_expected.netRows) {
            g_expected.netRows = inNet;
            g_expected.netZone = r.Zone;
            g_expected.netNumber = r.Net;
        }
        if (!lr.sysopKey.empty() && StartsWithNoCase(lr.sysopKey, kOneSysopKey)) ++g_expected.sysopRows;
        std::string system(r.SystemName, strnlen(r.SystemName, sizeof r.SystemName));
        if (StartsWithNoCase(system, searched)) ++g_expected.searchRows;
        if (r.Flags & (FlagZone | FlagRegion | FlagHost)) ++g_expected.adminItems;
    }
    // A sysop whose key is held once and starts no other key: a search for
    // the name finds that one row.
    std::map<std::string, int> keys;
    for (const ListRecord& lr : records)
        if (!lr.sysopKey.empty()) ++keys[lr.sysopKey];
    for (auto it = keys.begin(); it != keys.end() && g_expected.oneRowSysop.empty(); ++it) {
        auto next = std::next(it);
        if (it->second != 1 || (next != keys.end() && StartsWithNoCase(next->first, it->first))) continue;
        for (const ListRecord& lr : records)
            if (lr.sysopKey == it->first)
                g_expected.oneRowSysop.assign(lr.record.SysopName,
                                              strnlen(lr.record.SysopName, sizeof lr.record.SysopName));
    }
    g_expected.dataBytes = static_cast<int64_t>(std::filesystem::file_size(g_workspace->DataPath()));
    if (g_expected.netRows != kLargeNetEntries)
        Die("the largest net has " + std::to_string(g_expected.netRows) + " records, not " +
            std::to_string(kLargeNetEntries));
    if (g_expected.sysopRows != kOneSysopRows)
        Die("the sysop index holds " + std::to_string(g_expected.sysopRows) + " keys of " + kOneSysopKey + ", not " +
            std::to_string(kOneSysopRows));
    if (g_expected.searchRows == 0 || g_expected.adminItems == 0) Die("nothing for the search or the admin tree");
    if (g_expected.oneRowSysop.empty()) Die("no sysop runs one node alone");
}

// Every measure once, untimed, checked: the editor must give what the plain
// library calls give.
void CheckAnswers() {
    if (NetListLoop(true) != g_expected.netRows) Die("the plain net loop disagrees with the records");
    if (SysopLoop(kOneSysopTyped, true) != g_expected.sysopRows) Die("the plain sysop loop disagrees with the records");
    if (SysopLoop(g_expected.oneRowSysop, true) != 1) Die("the one-row sysop search finds more or less than one row");
    if (RawRead() != g_expected.dataBytes) Die("the raw read disagrees with the file size");
    if (LibraryReaderLoop(true) != LibraryReaderLoop(false)) Die("skimming and decoding the data file disagree");
    EditorRun run;
    if (run.Rebuild(run.OpenNetList()) != g_expected.netRows)
        Die("the net-list window disagrees with the records: " + run.LastMessage());
    if (run.Rebuild(run.OpenSearch(orvnle::SearchType::SysopIndex, kOneSysopTyped)) != g_expected.sysopRows)
        Die("the sysop search disagrees with the records: " + run.LastMessage());
    if (run.Rebuild(run.OpenSearch(orvnle::SearchType::SystemName, kSystemNameSearch)) != g_expected.searchRows)
        Die("the system-name search disagrees with the records: " + run.LastMessage());
    if (run.AdminTreeOnce() != g_expected.adminItems)
        Die("the admin tree disagrees with the records: " + run.LastMessage());
}

// The process's peak resident set size (VmHWM, what getrusage gives as
// ru_maxrss) in KiB; -1 when it cannot be read.
int64_t PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
}

// Gives the memory the allocator holds free back to the system and starts
// the peak afresh from what is resident now, so that a measure that reuses
// memory freed before it still shows what it uses. False when the kernel
// does not let the peak be reset.
bool RestartPeak() {
    ::malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return static_cast<bool>(clear);
}

// Runs measure once in a child process; how far the child's peak resident
// set size rose above what it had resident when the measure began, in KiB
// (-1: failed). Must be called while this process has no other thread.
int64_t PeakOfChild(const std::function<void()>& measure) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(fds[0]);
        int64_t rise = -1;
        if (RestartPeak()) {
            int64_t before = PeakRssKiB();
            measure();
            int64_t after = PeakRssKiB();
            if (before >= 0 && after >= 0) rise = after - before;
        }
        ssize_t written = ::write(fds[1], &rise, sizeof rise);
        ::_exit(written == sizeof rise && rise >= 0 ? 0 : 1);
    }
    ::close(fds[1]);
    int64_t rise = -1;
    if (::read(fds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rise : -1;
}

void MeasurePeaks() {
    g_peakKiB["NetList/Floor"] = PeakOfChild([] { NetListLoop(false); });
    g_peakKiB["NetList/FloorWithRows"] = PeakOfChild([] { NetListLoop(true); });
    g_peakKiB["NetList/Editor"] = PeakOfChild([] {
        EditorRun run;
        run.OpenNetList();
    });
    g_peakKiB["SysopIndex/Floor"] = PeakOfChild([] { SysopLoop(kOneSysopTyped, false); });
    g_peakKiB["SysopIndex/FloorWithRows"] = PeakOfChild([] { SysopLoop(kOneSysopTyped, true); });
    g_peakKiB["SysopIndex/Editor"] = PeakOfChild([] {
        EditorRun run;
        run.OpenSearch(orvnle::SearchType::SysopIndex, kOneSysopTyped);
    });
    g_peakKiB["DataFile/RawRead"] = PeakOfChild([] { RawRead(); });
    g_peakKiB["DataFile/LibraryReader"] = PeakOfChild([] { LibraryReaderLoop(false); });
    g_peakKiB["DataFile/LibrarySkim"] = PeakOfChild([] { LibraryReaderLoop(true); });
    g_peakKiB["SearchType4/Editor"] = PeakOfChild([] {
        EditorRun run;
        run.OpenSearch(orvnle::SearchType::SystemName, kSystemNameSearch);
    });
    g_peakKiB["AdminTree/Editor"] = PeakOfChild([] {
        EditorRun run;
        run.AdminTreeOnce();
    });
    for (const auto& [name, kib] : g_peakKiB)
        if (kib < 0) Die("the peak memory of " + name + " could not be measured");
}

}  // namespace
}  // namespace kestrin_bench

int main(int argc, char** argv) {
    using namespace kestrin_bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (V7Initialize() != 1) Die("V7Initialize failed");

    ListSize size;
    size.nodeEntries = 46000;
    size.points = 20000;
    size.largeNetEntries = kLargeNetEntries;
    size.largeNetOneSysop = kOneSysopRows;
    Workspace workspace(size);
    g_workspace = &workspace;
    WorkOutExpected();
    // No thread may run while the children are forked: the peaks come first.
    MeasurePeaks();
    CheckAnswers();

    benchmark::AddCustomContext("records", std::to_string(workspace.Records().size()));
    benchmark::AddCustomContext("data_file_bytes", std::to_string(g_expected.dataBytes));
    benchmark::AddCustomContext("net", std::to_string(g_expected.netZone) + ":" + std::to_string(g_expected.netNumber) +
                                           ", " + std::to_string(g_expected.netRows) + " records");
    benchmark::AddCustomContext("sysop_search",
                                std::string(kOneSysopTyped) + ", " + std::to_string(g_expected.sysopRows) + " rows");
    benchmark::AddCustomContext(
        "system_name_search", std::string(kSystemNameSearch) + ", " + std::to_string(g_expected.searchRows) + " rows");
    benchmark::AddCustomContext("admin_items", std::to_string(g_expected.adminItems));
    benchmark::AddCustomContext("cpu_time", "of the whole process (the editor works on threads of its own)");

    using benchmark::kMillisecond;
    auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, fn)->Unit(kMillisecond)->MeasureProcessCPUTime();
    };
    add("NetList/Floor", NetListFloor);
    add("NetList/FloorWithRows", NetListFloorWithRows);
    add("NetList/Editor", NetListEditor);
    add("SysopIndex/Floor", SysopIndexFloor);
    add("SysopIndex/FloorWithRows", SysopIndexFloorWithRows);
    add("SysopIndex/Editor", SysopIndexEditor);
    add("SysopIndex/FloorOneRow", SysopIndexFloorOneRow);
    add("SysopIndex/EditorOneRow", SysopIndexEditorOneRow);
    add("DataFile/RawRead", DataFileRawRead);
    add("DataFile/LibraryReader", DataFileLibraryReader);
    add("DataFile/LibrarySkim", DataFileLibrarySkim);
    add("SearchType4/Editor", SearchType4Editor);
    add("AdminTree/Editor", AdminTreeEditor);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    V7Finish();
    return 0;
}
