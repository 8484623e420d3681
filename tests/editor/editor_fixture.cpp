/*
 * Implements the editor tests' shared helpers: a gate that parks a library call until the test
 * opens it, a wrapper that records each library call and the peak number running at once,
 * recording hosts, nodelists compiled into the test directory, and the fixture around one editor.
 * The fixture creates the editor in SetUp on an event loop the test thread runs itself; tests
 * register nodelists, call Start, and then drive the loop through RunUntil or Drain. TearDown
 * stops every editor thread before the exit routine and the release, and checks the sink last.
 */
#include "tests/editor/editor_fixture.h"

#include <filesystem>
#include <fstream>

#include "kestrin/tools.h"

namespace editor_test {

// Marks entry and notifies before waiting, so a test blocked in WaitEntered wakes while this call
// is still held.
void Gate::Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The predicate also covers an Open that came before Wait, which then returns at once.
    changed_.wait(hold, [this] { return open_; });
}

void Gate::Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
}

// True at once if the gate was already entered; false if the timeout passes first.
bool Gate::WaitEntered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, timeout, [this] { return entered_; });
}

bool Gate::Entered() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return entered_;
}

int WatchedCalls::Initialize() { return V7Initialize(); }
int WatchedCalls::Finish() { return V7Finish(); }

// nth is the 1-based number of this call among calls of the same name, taken before the call, so
// replace can pick out, say, the second ReadIndex.
int WatchedCalls::Watch(const std::string& name, NodeRequest* request, const std::function<int()>& call) {
    int nth = 0;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        nth = ++counts_[name];
    }
    // Runs outside the mutex, so a hook blocked on a Gate does not hold up other calls.
    if (before) before(name, request);
    int now = ++inProgress_;
    int seen = maxInProgress_.load();
    // Raises the maximum only when now exceeds it; a failed exchange reloads seen, so with now 3
    // and seen 2 the loop stores 3, and with seen already 3 it stops.
    while (now > seen && !maxInProgress_.compare_exchange_weak(seen, now)) {
    }
    int result = call();
    --inProgress_;
    if (replace)
        if (auto other = replace(name, nth)) result = *other;
    std::lock_guard<std::mutex> hold(mutex_);
    Call record{name, std::this_thread::get_id(), {}, 0};
    // Copied after the call, so the record shows what the call left there; without a request it
    // stays zero-filled with options 0.
    if (request && request->Record) record.record = *request->Record;
    if (request) record.options = request->Options;
    calls_.push_back(record);
    return result;
}

std::vector<WatchedCalls::Call> WatchedCalls::Calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
}

std::vector<std::string> WatchedCalls::Names() const {
    std::vector<std::string> names;
    for (auto& c : Calls()) names.push_back(c.name);
    return names;
}

int WatchedCalls::Count(const std::string& name) const {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (auto& c : calls_) n += c.name == name;
    return n;
}

// Clears the per-name counts too, so nth starts again at 1.
void WatchedCalls::Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
    counts_.clear();
}

// The window is owned by the map, keyed by the context's address; the context gets a plain pointer
// to it.
void RecordingHost::OpenWindow(const std::shared_ptr<WindowContext>& context) {
    auto window = std::make_unique<RecordingWindow>();
    context->host = window.get();
    windows[context.get()] = std::move(window);
    opened.push_back(context);
}

RecordingWindow* RecordingHost::WindowOf(const WindowContext& context) {
    auto it = windows.find(&context);
    return it == windows.end() ? nullptr : it->second.get();
}

void CompileList(const std::string& dir, const std::string& name, const std::string& nodelistText,
                 const std::string& pointlistText) {
    std::string listPath = dir + "/" + name + ".txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the compile reads it.
    std::ofstream(listPath, std::ios::binary) << nodelistText;
    kestrin::CompileOptions options;
    options.nodelistPath = listPath;
    if (!pointlistText.empty()) {
        options.pointlistPath = dir + "/" + name + ".pts";
        std::ofstream(options.pointlistPath, std::ios::binary) << pointlistText;
    }
    options.outDir = dir;
    options.name = name;
    kestrin::CompileResult result = kestrin::CompileNodelist(options);
    // A fatal failure here returns from CompileList only; the calling test goes on unless it
    // checks for failures.
    ASSERT_TRUE(result.ok) << result.error;
    // The streamed message is evaluated only on failure, so front() is reached only when there are
    // warnings.
    ASSERT_TRUE(result.warnings.empty()) << result.warnings.front().text;
}

// Underscores stand for spaces in names; the stream test reads ten entries plus the two points
// below as 12 records.
const char* const kSmallNodelist =
    ";A small nodelist for the editor's tests\r\n"
    "Zone,2,Zone_Two_Coordinator,Europe,Zed_Coordinator,49-1-111,9600,CM\r\n"
    "Region,24,Region_24,Germany,Reggie_Region,49-1-222,9600\r\n"
    "Host,240,Net_240_Host,Frankfurt,Harald_Host,49-69-100,9600,CM\r\n"
    ",1,First_System,Frankfurt,John_Smith,49-69-101,2400\r\n"
    ",5,Fifth_System,Offenbach,Jane_Doe,49-69-105,9600,CM\r\n"
    "Hub,10,Hub_Ten,Darmstadt,Hubert_Hub,49-6151-1,14400\r\n"
    ",11,Eleven,Darmstadt,Johnny_Smith,49-6151-11,9600\r\n"
    "Pvt,12,Private_One,Mainz,Al_Private,-Unpublished-,300\r\n"
    "Host,250,Net_250_Host,Berlin,Bert_Berlin,49-30-100,9600\r\n"
    ",3,Three,Berlin,John_Smithson,49-30-103,2400\r\n";

const char* const kSmallPointlist =
    "Boss,2:240/5\r\n"
    ",1,Point_One,Offenbach,Pat_Point,49-69-1051,9600\r\n"
    ",3,Point_Three,Offenbach,Paul_Point,49-69-1053,9600\r\n";

void EditorFixture::SetUp() {
    editor = Editor::Create(gui, dir.File("ORV.INI"), sink, host, calls);
    // Collects end codes instead of ending the program.
    editor->Messages().SetEndProgram([this](int code) { endCodes.push_back(code); });
}

void EditorFixture::TearDown() {
    if (editor) {
        editor->StopAllThreads();
        editor->ExitRoutine(std::nullopt);
        editor.reset();
    }
    EXPECT_FALSE(sink.wrongThread) << "a message was shown off the GUI thread";
}

int EditorFixture::AddNodelist(const std::string& path, const std::string& name, int zone, int net) {
    NodelistEntry entry;
    entry.zone = static_cast<int16_t>(zone);
    entry.net = static_cast<int16_t>(net);
    entry.path = path;
    entry.name = name;
    int index = editor->Settings().table.Append(entry);
    // The first registered nodelist becomes the default.
    if (index == 0) editor->Settings().table.SetDefault(0);
    return index;
}

void EditorFixture::Start() {
    ASSERT_TRUE(editor->StartIoThread());
    auto main = editor->MainContext();
    ASSERT_TRUE(RunUntil([&] { return main->ioWindow != nullptr && main->buildsRunning == 0; }));
}

bool EditorFixture::RunUntil(const std::function<bool()>& done) {
    // Fails the test after 60 seconds but still returns the result, so callers may go on.
    bool ok = gui->RunUntil(done, std::chrono::seconds(60));
    EXPECT_TRUE(ok) << "timed out waiting on the GUI thread";
    return ok;
}

void EditorFixture::WaitBuilt(const std::shared_ptr<WindowContext>& context) {
    RunUntil([&] { return context->buildsRunning == 0; });
    // Runs what the finished builds posted to the GUI loop.
    Drain();
}

std::vector<std::string> EditorFixture::RowAddresses(const WindowContext& context) const {
    std::vector<std::string> out;
    for (int i = 0; i < context.entries.RowCount(); ++i) out.push_back(std::string(context.entries.Row(i).Address()));
    return out;
}

}  // namespace editor_test
