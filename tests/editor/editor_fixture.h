// What the editor tests share: the scripted message sink watched for the
// GUI thread, library calls that can be watched and held back, recording
// hosts for the program and its windows, and small nodelists compiled for
// the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/core/editor.h"
#include "editor/core/mailbox.h"
#include "editor/core/nodelist_calls.h"
#include "tests/support/scripted_sink.h"
#include "tests/support/test_support.h"

namespace editor_test {

using namespace orvnle;

// The shared scripted sink, noting also a message shown off the thread
// that created it: the editor shows every message on the GUI thread.
class GuiThreadSink : public testing_support::ScriptedSink {
public:
    common::Button Show(const common::Message& message) override {
        if (std::this_thread::get_id() != guiThread) wrongThread = true;
        return ScriptedSink::Show(message);
    }

    std::thread::id guiThread = std::this_thread::get_id();
    bool wrongThread = false;
};

// A gate a library call waits at until the test opens it.
class Gate {
public:
    void Wait();  // marks the gate entered, then waits until open
    void Open();
    bool WaitEntered(std::chrono::milliseconds timeout);
    bool Entered() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool entered_ = false;
};

// The library's calls with a record of each (name, thread), the most calls
// that were ever in progress at once, a hook that can hold a call back and
// one that can replace a result.
class WatchedCalls : public NodelistCalls {
public:
    struct Call {
        std::string name;
        std::thread::id thread;
        NodeRecord record{};  // the record as the call left it
        int16_t options = 0;  // the request's Options (tests tag requests there)
    };
    std::vector<Call> Calls() const;
    std::vector<std::string> Names() const;
    int Count(const std::string& name) const;
    void Reset();
    int MaxInProgress() const { return maxInProgress_.load(); }

    // Run before a call (outside every lock); may block.
    std::function<void(const std::string& name, NodeRequest* request)> before;
    // Replaces a call's result when it returns a value (the real call is
    // still made first, so the library's state stays as it was).
    std::function<std::optional<int>(const std::string& name, int nth)> replace;

    int Initialize() override;
    int Finish() override;
    int OpenIndex(NodeRequest* r) override {
        return Watch("OpenIndex", r, [&] { return V7OpenIndex(r); });
    }
    void CloseIndex(NodeRequest* r) override {
        Watch("CloseIndex", r, [&] {
            V7CloseIndex(r);
            return 0;
        });
    }
    int ReadIndex(NodeRequest* r) override {
        return Watch("ReadIndex", r, [&] { return V7ReadIndex(r); });
    }
    int FindNode(NodeRequest* r) override {
        return Watch("FindNode", r, [&] { return V7FindNode(r); });
    }
    int FindFirstNode(NodeRequest* r) override {
        return Watch("FindFirstNode", r, [&] { return V7FindFirstNode(r); });
    }
    int FindFirstSysOp(NodeRequest* r) override {
        return Watch("FindFirstSysOp", r, [&] { return V7FindFirstSysOp(r); });
    }
    int FindNext(NodeRequest* r) override {
        return Watch("FindNext", r, [&] { return V7FindNext(r); });
    }
    void FindClose(NodeRequest* r) override {
        Watch("FindClose", r, [&] {
            V7FindClose(r);
            return 0;
        });
    }
    int AddNode(NodeRequest* r) override {
        return Watch("AddNode", r, [&] { return V7AddNode(r); });
    }
    int UpdateNode(NodeRequest* r) override {
        return Watch("UpdateNode", r, [&] { return V7UpdateNode(r); });
    }
    int DeleteNode(NodeRequest* r) override {
        return Watch("DeleteNode", r, [&] { return V7DeleteNode(r); });
    }
    int DeleteSysOp(NodeRequest* r) override {
        return Watch("DeleteSysOp", r, [&] { return V7DeleteSysOp(r); });
    }

private:
    int Watch(const std::string& name, NodeRequest* request, const std::function<int()>& call);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, int> counts_;
    std::atomic<int> inProgress_{0};
    std::atomic<int> maxInProgress_{0};
};

// A window as the tests see it: its titles, focus and end.
class RecordingWindow : public WindowHost {
public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void FocusTable() override { ++focused; }
    void Activate() override { ++activated; }
    void Release() override { released = true; }

    std::vector<std::string> titles;
    int focused = 0;
    int activated = 0;
    bool released = false;
};

class RecordingHost : public EditorHost {
public:
    void QuitMain() override { ++quits; }
    void OpenWindow(const std::shared_ptr<WindowContext>& context) override;
    RecordingWindow* WindowOf(const WindowContext& context);

    int quits = 0;
    std::vector<std::shared_ptr<WindowContext>> opened;
    std::map<const WindowContext*, std::unique_ptr<RecordingWindow>> windows;
};

// A text nodelist (and point list) compiled into <dir>/<name>.ndx, .dat and
// sysop.ndx. Fails the test when the compile fails.
void CompileList(const std::string& dir, const std::string& name, const std::string& nodelistText,
                 const std::string& pointlistText = "");

// The small hand-made nodelist most tests use: zone 2 with region 24, net
// 2:240 (a hub, points of 2:240/5, a Pvt node) and net 2:250.
extern const char* const kSmallNodelist;
extern const char* const kSmallPointlist;

// An editor on a GUI thread played by the test: an EventLoop run by the
// test's own thread.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers a nodelist; the first one becomes the default.
    int AddNodelist(const std::string& path, const std::string& name, int zone, int net);
    // Starts the I/O thread and waits until the main window has its list
    // (or stays empty for a default without zone and net).
    void Start();
    // Runs the GUI loop until done() holds; fails the test after 60 s.
    bool RunUntil(const std::function<bool()>& done);
    // Waits for every build of context to end, then runs what they posted.
    void WaitBuilt(const std::shared_ptr<WindowContext>& context);
    // Runs whatever is posted now (notifications of a change).
    void Drain() { gui->RunPending(); }

    std::vector<std::string> RowAddresses(const WindowContext& context) const;

    testing_support::TempDir dir;
    std::shared_ptr<EventLoop> gui = std::make_shared<EventLoop>();
    GuiThreadSink sink;
    RecordingHost host;
    WatchedCalls calls;
    std::shared_ptr<Editor> editor;
    std::vector<int> endCodes;  // what a failed message load ended the program with
};

}  // namespace editor_test
