// The nodelist I/O thread: one request at a time in arrival order, the
// first on the I/O thread and the queued ones on workers, completions with
// result and request id back on the requester's thread, the forced 0 of the
// close requests, and the ends of the thread (asked for, or not).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "editor/core/io_thread.h"
#include "tests/editor/editor_fixture.h"

namespace editor_test {
namespace {

struct Completion {
    std::string requester;
    int result;
    uint16_t id;
    bool operator==(const Completion&) const = default;
};

// A requester living on a loop (the test's GUI loop, or the I/O thread's own);
// it records its completions.
class TestRequester : public IoRequester {
public:
    TestRequester(std::string name, std::shared_ptr<Mailbox> loop, std::vector<Completion>& log)
        : name_(std::move(name)), loop_(std::move(loop)), log_(log) {
        request.Record = &record;
        request.NodeIndexPath = "/nonexistent/nodex.ndx";
        request.SysopIndexPath = "/nonexistent/sysop.ndx";
        request.DataPath = "/nonexistent/nodex.dat";
    }
    Mailbox& Client() override { return *loop_; }
    void OnIoDone(int result, uint16_t id) override {
        onThread = std::this_thread::get_id();
        log_.push_back({name_, result, id});
        if (next) next(result, id);
    }

    NodeRequest request{};
    NodeRecord record{};
    std::thread::id onThread;
    std::function<void(int, uint16_t)> next;

private:
    std::string name_;
    std::shared_ptr<Mailbox> loop_;
    std::vector<Completion>& log_;
};

// Fixed results per call, so that a completion shows which call it came from.
class ScriptedCalls : public NodelistCalls {
public:
    int Initialize() override { return 1; }
    int Finish() override { return 0; }
    int OpenIndex(NodeRequest*) override { return Note("OpenIndex", 11); }
    void CloseIndex(NodeRequest*) override { Note("CloseIndex", 12); }
    int ReadIndex(NodeRequest*) override { return Note("ReadIndex", 13); }
    int FindNode(NodeRequest*) override { return Note("FindNode", 14); }
    int FindFirstNode(NodeRequest*) override { return Note("FindFirstNode", 15); }
    int FindFirstSysOp(NodeRequest*) override { return Note("FindFirstSysOp", 16); }
    int FindNext(NodeRequest*) override { return Note("FindNext", 17); }
    void FindClose(NodeRequest*) override { Note("FindClose", 18); }
    int AddNode(NodeRequest*) override { return Note("AddNode", 19); }
    int UpdateNode(NodeRequest*) override { return Note("UpdateNode", 19); }
    int DeleteNode(NodeRequest*) override { return Note("DeleteNode", 19); }
    int DeleteSysOp(NodeRequest*) override { return Note("DeleteSysOp", 19); }
    std::vector<std::string> called;

private:
    int Note(const char* name, int result) {
        called.push_back(name);
        return result;
    }
};

TEST(IoExecuteTest, EachRequestIdMakesItsCallAndTheClosesAlwaysGiveZero) {
    struct Case {
        uint16_t id;
        const char* call;  // nullptr: no call at all
        int result;
    };
    const Case cases[] = {
        {UM_IO_OPENINDEX, "OpenIndex", 11},
        {UM_IO_CLOSEINDEX, "CloseIndex", 0},
        {UM_IO_READINDEX, "ReadIndex", 13},
        {UM_IO_FINDNODE, "FindNode", 14},
        {UM_IO_FINDFIRSTNODE, "FindFirstNode", 15},
        {UM_IO_FINDFIRSTSYSOP, "FindFirstSysOp", 16},
        {UM_IO_FINDNEXT, "FindNext", 17},
        {UM_IO_FINDCLOSE, "FindClose", 0},
        {UM_IO_DONE, nullptr, 0},
        {UM_OPENLIST, nullptr, 0},
        {0x1FFF, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ScriptedCalls calls;
        NodeRequest block{};
        IoRequest request;
        request.parameter = &block;
        request.requestId = c.id;
        request.result = 99;
        EXPECT_EQ(IoExecute(calls, request), c.result);
        EXPECT_EQ(request.result, c.result);
        if (c.call)
            EXPECT_EQ(calls.called, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(calls.called.empty());
    }
    EXPECT_TRUE(IsIoRequestId(UM_IO_FINDNODE));
    EXPECT_FALSE(IsIoRequestId(UM_IO_DONE));
}

class IoThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        IoThread::Events events;
        events.ready = [this] { ready = true; };
        io = std::make_shared<IoThread>(calls, std::move(events));
        ASSERT_TRUE(io->Start());
    }
    void TearDown() override {
        io->PostThreadEnd();
        io->Join();
    }
    std::shared_ptr<TestRequester> Requester(const std::string& name) {
        return std::make_shared<TestRequester>(name, gui, log);
    }
    bool RunUntil(const std::function<bool()>& done) { return gui->RunUntil(done, std::chrono::seconds(30)); }

    WatchedCalls calls;
    std::shared_ptr<IoThread> io;
    std::shared_ptr<EventLoop> gui = std::make_shared<EventLoop>();
    std::vector<Completion> log;
    std::atomic<bool> ready{false};
};

// One request runs at a time; a request that arrives while another runs
// waits for it, and completions come back in posting order.
TEST_F(IoThreadTest, RequestsRunOneAtATimeAndCompleteInPostingOrder) {
    Gate first, second;
    calls.before = [&](const std::string&, NodeRequest* r) {
        if (r->Options == 1) first.Wait();
        if (r->Options == 2) second.Wait();
    };
    auto a = Requester("a"), b = Requester("b"), c = Requester("c"), d = Requester("d");
    a->request.Options = 1;
    b->request.Options = 2;
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, a, &a->request));
    ASSERT_TRUE(first.WaitEntered(std::chrono::seconds(10)));
    // b and c arrive while a runs on the I/O thread itself.
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, b, &b->request));
    ASSERT_TRUE(io->PostRequest(UM_IO_OPENINDEX, c, &c->request));
    first.Open();
    ASSERT_TRUE(second.WaitEntered(std::chrono::seconds(10)));
    // d arrives while b runs on a worker: the I/O thread takes it in and queues it.
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, d, &d->request));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.Names(), (std::vector<std::string>{"FindNode"})) << "only a has finished its call";
    second.Open();
    ASSERT_TRUE(RunUntil([&] { return log.size() == 4; }));

    std::vector<Completion> expected = {{"a", ResultNodeIndexOpen, UM_IO_FINDNODE},
                                        {"b", ResultNodeIndexOpen, UM_IO_FINDNODE},
                                        {"c", ResultNodeIndexOpen, UM_IO_OPENINDEX},
                                        {"d", ResultNodeIndexOpen, UM_IO_FINDNODE}};
    EXPECT_EQ(log, expected);
    auto made = calls.Calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].thread, io->ThreadId()) << "the request that found the queue empty ran on the I/O thread";
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_NE(made[i].thread, io->ThreadId()) << "queued request " << i << " ran on a worker";
        EXPECT_NE(made[i].thread, std::this_thread::get_id());
    }
    EXPECT_EQ(calls.MaxInProgress(), 1);
    EXPECT_EQ(a->onThread, std::this_thread::get_id()) << "completions arrive on the requester's thread";
}

// A requester that lives on the I/O thread, as list builders do, takes its
// completion there; the request it posts from its completion still waits
// behind one that another requester posted before it.
TEST_F(IoThreadTest, RequesterOnTheIoThreadKeepsTheOrderOfArrival) {
    Gate first;
    calls.before = [&](const std::string&, NodeRequest* r) {
        if (r->Options == 1) first.Wait();
    };
    std::vector<Completion> ioLog;  // touched on the I/O thread only, until ioDone
    std::atomic<bool> ioDone{false};
    auto builder = std::make_shared<TestRequester>("builder", io->Loop(), ioLog);
    std::weak_ptr<TestRequester> weak = builder;
    builder->next = [&, weak](int, uint16_t id) {
        auto self = weak.lock();
        if (self && id == UM_IO_FINDNODE) {
            self->request.Options = 3;
            EXPECT_TRUE(io->PostRequest(UM_IO_OPENINDEX, self, &self->request));
        } else {
            ioDone = true;
        }
    };
    auto other = Requester("other");
    builder->request.Options = 1;
    other->request.Options = 2;
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, builder, &builder->request));
    ASSERT_TRUE(first.WaitEntered(std::chrono::seconds(10)));
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, other, &other->request));  // arrives while the builder's runs
    first.Open();
    ASSERT_TRUE(RunUntil([&] { return log.size() == 1 && ioDone; }));

    std::vector<int16_t> order;
    for (auto& call : calls.Calls()) order.push_back(call.options);
    EXPECT_EQ(order, (std::vector<int16_t>{1, 2, 3})) << "the builder's second request came after the other's";
    EXPECT_EQ(ioLog, (std::vector<Completion>{{"builder", ResultNodeIndexOpen, UM_IO_FINDNODE},
                                              {"builder", ResultNodeIndexOpen, UM_IO_OPENINDEX}}));
    EXPECT_EQ(builder->onThread, io->ThreadId()) << "the builder's completions ran on the I/O thread";
    EXPECT_EQ(calls.MaxInProgress(), 1);
}

// Several requesters, each with one request outstanding and the next posted
// from its completion, with calls of random length: the library sees the
// requests in the order they were posted, never two at once, and every
// requester gets back exactly its own requests' results, in order.
TEST_F(IoThreadTest, RandomConversationsKeepTheOrderingRule) {
    std::mt19937 random(2024);
    std::mutex delaysMutex;
    std::vector<int> delays(4000);
    for (int& d : delays) d = static_cast<int>(random() % 300);
    std::atomic<int> callIndex{0};
    calls.before = [&](const std::string&, NodeRequest*) {
        int i = callIndex++;
        std::lock_guard<std::mutex> hold(delaysMutex);
        std::this_thread::sleep_for(std::chrono::microseconds(delays[static_cast<size_t>(i) % delays.size()]));
    };
    const uint16_t ids[] = {UM_IO_FINDNODE, UM_IO_OPENINDEX, UM_IO_CLOSEINDEX, UM_IO_FINDCLOSE, UM_IO_READINDEX};
    const int expectedResult[] = {ResultNodeIndexOpen, ResultNodeIndexOpen, 0, 0, ResultNodeNotFound};
    constexpr int kRequesters = 6, kRequestsEach = 60;
    std::vector<std::string> posted;  // requester names in posting order
    std::vector<std::vector<std::pair<uint16_t, int>>> expected(kRequesters);
    std::vector<std::shared_ptr<TestRequester>> requesters;
    std::function<void(int)> postNext = [&](int who) {
        auto& r = requesters[static_cast<size_t>(who)];
        if (expected[static_cast<size_t>(who)].size() == kRequestsEach) return;
        size_t pick = random() % 5;
        expected[static_cast<size_t>(who)].push_back({ids[pick], expectedResult[pick]});
        r->request.Options = static_cast<int16_t>(who);
        posted.push_back(std::to_string(who));
        ASSERT_TRUE(io->PostRequest(ids[pick], r, &r->request));
    };
    for (int i = 0; i < kRequesters; ++i) {
        requesters.push_back(Requester(std::to_string(i)));
        requesters.back()->next = [&, i](int, uint16_t) { postNext(i); };
    }
    for (int i = 0; i < kRequesters; ++i) postNext(i);
    ASSERT_TRUE(RunUntil([&] { return log.size() == size_t{kRequesters * kRequestsEach}; }));

    EXPECT_EQ(calls.MaxInProgress(), 1);
    // The library saw the requests in posting order (its record of each
    // call carries the requester in Options).
    std::vector<std::string> seen;
    for (auto& call : calls.Calls()) seen.push_back(std::to_string(call.options));
    EXPECT_EQ(seen, posted);
    // Per requester: its completions are its requests, in order.
    std::vector<std::vector<std::pair<uint16_t, int>>> got(kRequesters);
    for (auto& c : log) got[static_cast<size_t>(std::stoi(c.requester))].push_back({c.id, c.result});
    EXPECT_EQ(got, expected);
    // Globally: completions came back in the order the requests were posted.
    std::vector<std::string> completed;
    for (auto& c : log) completed.push_back(c.requester);
    EXPECT_EQ(completed, posted);
}

// A requester for the mixed conversations below: on the GUI loop it posts
// as any window does; on the I/O thread's own loop it posts its next
// request either as a list builder does (in the place of the one just
// completed when it can, else with the queue's reference passed on) or
// plainly with a new reference. It logs its completions under a lock.
class MixedRequester : public IoRequester {
public:
    enum class Kind { Gui, IoInPlace, IoPlain };
    MixedRequester(int number, Kind how, std::shared_ptr<Mailbox> loop)
        : index(number), kind(how), loop_(std::move(loop)) {
        request.Record = &record;
        request.NodeIndexPath = "/nonexistent/nodex.ndx";
        request.SysopIndexPath = "/nonexistent/sysop.ndx";
        request.DataPath = "/nonexistent/nodex.dat";
        request.Options = static_cast<int16_t>(index);
    }
    Mailbox& Client() override { return *loop_; }
    void OnIoDone(int result, uint16_t id) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            completions.push_back({id, result});
            threads.push_back(std::this_thread::get_id());
        }
        if (next) next();
    }
    // Posts the next request the way this kind does; false when refused.
    bool PostNext(IoThread& io, uint16_t id) {
        if (kind == Kind::IoInPlace) {
            if (PostNextInPlace(io, id, &request)) {
                ++inPlace;
                return true;
            }
            std::shared_ptr<IoRequester> reference = TakeQueueReference();
            if (reference) ++passedOn;
            return io.PostRequest(id, reference ? std::move(reference) : self.lock(), &request);
        }
        return io.PostRequest(id, self.lock(), &request);
    }

    const int index;
    const Kind kind;
    std::weak_ptr<MixedRequester> self;
    NodeRequest request{};
    NodeRecord record{};
    std::function<void()> next;
    std::mutex mutex;
    std::vector<std::pair<uint16_t, int>> completions;
    std::vector<std::thread::id> threads;
    int inPlace = 0, passedOn = 0;  // touched on the I/O thread only

private:
    std::shared_ptr<Mailbox> loop_;
};

// Requesters on the GUI loop and on the I/O thread's own loop, the latter
// posting in place, with the reference passed on, or plainly, each with one
// request outstanding and the next posted from its completion (on the GUI
// loop after a random pause, so that its requests arrive at random points
// of the others' conversations); calls of random length, most of none. The
// library sees the requests in the order they were posted, never two at
// once; every requester gets back exactly its own requests' results, in
// order, on its own thread; the queue lets go of every requester once its
// conversation is over.
TEST_F(IoThreadTest, MixedConversationsWithRequestsPostedInPlaceKeepTheOrderingRule) {
    using Kind = MixedRequester::Kind;
    struct Plan {
        Kind kind;
        int requests;
    };
    // The requester that posts in place for longest runs alone at the end;
    // before that, the others' requests keep arriving during its conversation.
    const Plan plans[] = {
        {Kind::Gui, 60}, {Kind::IoInPlace, 300}, {Kind::IoPlain, 25}, {Kind::IoInPlace, 40}, {Kind::Gui, 80}};
    constexpr int kRequesters = static_cast<int>(std::size(plans));
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        calls.Reset();
        std::mt19937 random(seed);
        std::vector<int> delays(1000);
        for (int& d : delays) d = random() % 8 == 0 ? static_cast<int>(random() % 100) : 0;
        std::atomic<int> callIndex{0};
        calls.before = [&](const std::string&, NodeRequest*) {
            int i = callIndex++;
            if (int d = delays[static_cast<size_t>(i) % delays.size()])
                std::this_thread::sleep_for(std::chrono::microseconds(d));
        };
        const uint16_t ids[] = {UM_IO_FINDNODE, UM_IO_OPENINDEX, UM_IO_CLOSEINDEX, UM_IO_FINDCLOSE, UM_IO_READINDEX};
        const int expectedResult[] = {ResultNodeIndexOpen, ResultNodeIndexOpen, 0, 0, ResultNodeNotFound};
        // Posting order: the requester of each request, and what each
        // requester expects back; kept under one lock taken across each post,
        // so the order noted is the order of arrival.
        std::mutex postMutex;
        std::vector<int> posted;
        std::vector<std::vector<std::pair<uint16_t, int>>> expected(kRequesters);
        std::mt19937 picks(seed * 7919);
        std::vector<std::shared_ptr<MixedRequester>> requesters;
        std::atomic<int> finished{0};
        auto postNext = [&](int who) {
            MixedRequester& r = *requesters[static_cast<size_t>(who)];
            if (r.kind == Kind::Gui) std::this_thread::sleep_for(std::chrono::microseconds(random() % 150));
            std::lock_guard<std::mutex> hold(postMutex);
            auto& mine = expected[static_cast<size_t>(who)];
            if (static_cast<int>(mine.size()) == plans[who].requests) {
                ++finished;
                gui->Post([] {});  // wakes the test's loop to look
                return;
            }
            size_t pick = picks() % 5;
            mine.push_back({ids[pick], expectedResult[pick]});
            posted.push_back(who);
            EXPECT_TRUE(r.PostNext(*io, ids[pick]));
        };
        for (int i = 0; i < kRequesters; ++i) {
            Kind kind = plans[i].kind;
            auto r = std::make_shared<MixedRequester>(
                i, kind, kind == Kind::Gui ? std::shared_ptr<Mailbox>(gui) : std::shared_ptr<Mailbox>(io->Loop()));
            r->self = r;
            r->next = [&postNext, i] { postNext(i); };
            requesters.push_back(std::move(r));
        }
        for (int i = 0; i < kRequesters; ++i) postNext(i);
        ASSERT_TRUE(RunUntil([&] { return finished == kRequesters; }));

        EXPECT_EQ(calls.MaxInProgress(), 1);
        std::vector<int> seen;
        for (auto& call : calls.Calls()) seen.push_back(call.options);
        EXPECT_EQ(seen, posted);
        int inPlace = 0, passedOn = 0;
        for (auto& r : requesters) {
            std::lock_guard<std::mutex> hold(r->mutex);
            EXPECT_EQ(r->completions, expected[static_cast<size_t>(r->index)]) << "requester " << r->index;
            std::thread::id home = r->kind == MixedRequester::Kind::Gui ? std::this_thread::get_id() : io->ThreadId();
            for (auto& t : r->threads) EXPECT_EQ(t, home) << "requester " << r->index;
            inPlace += r->inPlace;
            passedOn += r->passedOn;
        }
        // Both ways of going on were taken (else this test would not show
        // the one taken in place keeping the order).
        EXPECT_GT(inPlace, 0);
        EXPECT_GT(passedOn, 0);
        // Nothing but this test holds a requester once its conversation is over.
        // (The I/O thread lets go of the last one just after its completion.)
        std::vector<std::weak_ptr<MixedRequester>> watch;
        for (auto& r : requesters) {
            r->next = nullptr;
            watch.push_back(r);
            r.reset();
        }
        auto released = [&] { return std::all_of(watch.begin(), watch.end(), [](auto& w) { return w.expired(); }); };
        for (int wait = 0; wait < 3000 && !released(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(released());
    }
}

TEST_F(IoThreadTest, MessagesThatAreNotRequestsAreIgnored) {
    auto a = Requester("a");
    EXPECT_TRUE(io->PostMessage(UM_IO_DONE, nullptr, nullptr)) << "a stray completion with an empty queue";
    EXPECT_TRUE(io->PostMessage(UM_OPENLIST, a, &a->request));
    EXPECT_TRUE(io->PostMessage(UM_LISTREADY, a, &a->request));
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, a, &a->request));
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    gui->RunUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(log, (std::vector<Completion>{{"a", ResultNodeIndexOpen, UM_IO_FINDNODE}}));
    EXPECT_EQ(calls.Names(), std::vector<std::string>{"FindNode"});
}

TEST_F(IoThreadTest, AnEndedThreadTakesNoRequestsAndItsRequesterIsReleased) {
    auto a = Requester("a");
    std::weak_ptr<TestRequester> watch = a;
    io->PostThreadEnd();
    io->Join();
    EXPECT_FALSE(io->PostRequest(UM_IO_FINDNODE, a, &a->request));
    a.reset();
    EXPECT_TRUE(watch.expired()) << "a refused request keeps nothing alive";
}

// A requester whose window has gone (its mailbox closed) loses its
// completion, and the queue lets go of it.
TEST_F(IoThreadTest, ACompletionForAClosedMailboxIsDropped) {
    auto closed = std::make_shared<EventLoop>();
    closed->Close();
    auto a = std::make_shared<TestRequester>("a", closed, log);
    std::weak_ptr<TestRequester> watch = a;
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, a, &a->request));
    a.reset();
    auto b = Requester("b");
    ASSERT_TRUE(io->PostRequest(UM_IO_FINDNODE, b, &b->request));
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (std::vector<Completion>{{"b", ResultNodeIndexOpen, UM_IO_FINDNODE}}));
    EXPECT_TRUE(watch.expired());
}

using IoEditorTest = EditorFixture;

TEST_F(IoEditorTest, AnIoThreadEndingUnaskedWentSouth) {
    Start();
    auto ioContext = editor->IoContext();
    ASSERT_TRUE(ioContext);
    // Nobody set the closing bit: as if the thread had died by itself.
    editor->Io()->PostThreadEnd();
    ASSERT_TRUE(RunUntil([&] { return host.quits == 1; }));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].id, 3018);
    EXPECT_EQ(sink.messages[0].text, "Nodelist I/O thread went south");
    EXPECT_EQ(sink.messages[0].title, "ORV sez Drats...");
    EXPECT_EQ(editor->IoContext(), ioContext) << "the context stays registered";
}

TEST_F(IoEditorTest, StoppingAllThreadsEndsTheIoThreadQuietly) {
    Start();
    auto ioContext = editor->IoContext();
    editor->StopAllThreads();
    EXPECT_TRUE(ioContext->Closing());
    EXPECT_FALSE(editor->Io()->Joinable()) << "StopAllThreads waited for the I/O thread";
    // Its UM_THREADEND still reaches the main window, which unregisters it.
    auto registered = [&] {
        auto& all = editor->Contexts();
        return std::find(all.begin(), all.end(), ioContext) != all.end();
    };
    ASSERT_TRUE(RunUntil([&] { return !registered(); }));
    gui->RunPending();
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_EQ(host.quits, 0);
}

TEST(EditorMessagesTest, LibraryResultsBecomeMessages3077PlusTheCode) {
    const char* texts[] = {"Open of the nodelist index failed",
                           "Open of the SysOp index failed",
                           "Open of the nodelist .DAT file failed",
                           "Nodenumber not found",
                           "SysOp name not found",
                           "Error reading nodelist .DAT file",
                           "Seek failed on nodelist .DAT file",
                           "No more entries",
                           "Node Delete Failed",
                           "SysOp Delete Failed",
                           "The Zone number is required",
                           "The Net number is required",
                           "The Node number is required",
                           "A phone number is required",
                           "The SysOp name is required",
                           "Baud rate is less than 300",
                           "Baud rate must be a multiple of 300",
                           "Error writing to the DAT file",
                           "Error writing to the node index",
                           "Error writing to the SysOp index"};
    testing_support::ScriptedSink sink;
    EditorMessages messages(sink);
    for (int code = 1; code <= 20; ++code) {
        messages.ShowResult(kTitleNodelistProblem, code);
        ASSERT_EQ(sink.messages.size(), static_cast<size_t>(code));
        EXPECT_EQ(sink.messages.back().id, 3077 + code);
        EXPECT_EQ(sink.messages.back().text, texts[code - 1]);
        EXPECT_EQ(sink.messages.back().title, "ORV sez..., Nodelist Problem");
        EXPECT_EQ(sink.messages.back().style, common::MessageStyle::OkCritical);
    }
    messages.Show("", kMsgIoThreadFailed);
    EXPECT_EQ(sink.messages.back().title, "YO! Orvane sez...");
    EXPECT_EQ(sink.messages.back().text, "Nodelist I/O thread failed");
    messages.ShowFormatted("ORV sez missing component...", kMsgCantFind, "/nl/SYSOP.NDX");
    EXPECT_EQ(sink.messages.back().text, "Can't find /nl/SYSOP.NDX");
    EXPECT_EQ(sink.alarms, 0);
}

TEST(EditorMessagesTest, AMessageThatCannotBeLoadedEndsTheProgram) {
    testing_support::ScriptedSink sink;
    EditorMessages messages(sink);
    std::vector<int> ended;
    messages.SetEndProgram([&](int code) { ended.push_back(code); });
    messages.ShowResult(kTitleNodelistProblem, 21);  // no such result code
    EXPECT_EQ(sink.alarms, 1);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Unable to load Message 3098");
    EXPECT_EQ(sink.messages[0].title, "ORV Internal Error");
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_FALSE(MessageText(3023));
    EXPECT_EQ(*StringText(2002), "ORV V7IO");
    EXPECT_EQ(InitialMainTitle(), "Orvane NodeList Editor v1.00");
}

}  // namespace
}  // namespace editor_test
