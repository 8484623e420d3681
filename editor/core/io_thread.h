// The nodelist I/O thread: the one place where the editor's enumerations
// reach the library.
//
// Requesters post one of eight request ids with a NodeRequest; the I/O
// window (V7ioProc) appends it to IoQueue. Requests run one at a time, in
// the order they reached the I/O window:
//
// - a request that finds the queue empty runs at once, on the I/O thread;
// - one that arrives while another is queued or running waits in the queue;
// - when a request has run, IoExecute posts UM_IO_DONE to the I/O window,
//   which posts the completion (result, request id) to the requester's
//   thread (a requester on the I/O thread itself takes it at once), frees
//   the entry and starts the next entry on a fresh worker thread. A
//   request never starts before its predecessor's completion has been
//   forwarded. When nothing else waits (nothing queued in the loop, no
//   other entry), the request that a requester on the I/O thread posts
//   from its completion takes the completed request's entry and runs next:
//   the same order as had it gone through the loop.
//
// IoQueue is touched only on the I/O thread; a worker reads its entry's
// requester, block and id and writes only its result.
//
// Requester contract: the NodeRequest, and everything it points to, stays
// valid and untouched until the completion arrives; a requester has at most
// one request outstanding, so the completion it receives is that request's.
// The queue holds a reference to the requester until its completion has run
// (or been refused by a closed mailbox), which keeps the block alive even
// when the window that asked has gone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "editor/core/mailbox.h"
#include "editor/core/nodelist_calls.h"
#include "editor/core/requests.h"
#include "kestrin.h"

namespace orvnle {

class IoThread;
class IoWindow;

class IoRequester {
public:
    virtual ~IoRequester() = default;
    // The requester's thread, where its completion is posted.
    virtual Mailbox& Client() = 0;
    // UM_IO_DONE, on the requester's thread: request requestId ended with result.
    virtual void OnIoDone(int result, uint16_t requestId) = 0;

protected:
    // Inside OnIoDone on the I/O thread's own loop: the I/O queue's
    // reference to this requester, taken over (null anywhere else, or when
    // taken already). A requester that posts its next request from there
    // passes it on to that request instead of making a new reference: an
    // enumeration posts one request per record, and each new reference is
    // an atomic update of the count. The post cannot be refused: it goes
    // to the loop that is running this completion.
    std::shared_ptr<IoRequester> TakeQueueReference() {
        std::shared_ptr<IoRequester>* reference = queueReference_;
        queueReference_ = nullptr;
        handOver_ = nullptr;
        return reference ? std::move(*reference) : nullptr;
    }
    // Inside OnIoDone on the I/O thread's own loop, with window the I/O
    // thread running this completion and nothing queued in its loop: the
    // requester's next request takes the queue entry of the one just
    // completed, with the queue's reference to the requester still in it,
    // and runs next, as it would have had it been posted (it would have been
    // the loop's next message). Costs no allocation, no reference and no
    // trip through the loop, which matters at one request per record of an
    // enumeration. False anywhere else, or once a request or the reference
    // has gone on from this completion: then the requester posts as usual.
    bool PostNextInPlace(IoWindow& window, uint16_t requestId, NodeRequest* parameter);

private:
    friend class IoThread;
    std::shared_ptr<IoRequester>* queueReference_ = nullptr;
    IoThread* handOver_ = nullptr;  // set while PostNextInPlace can take a request
};

// One queued library request.
struct IoRequest {
    std::shared_ptr<IoRequester> requester;
    NodeRequest* parameter = nullptr;  // owned by the requester
    uint16_t requestId = 0;
    int32_t result = 0;  // 0 until executed
};

// Executes one request: the library call its id names, with the forced 0 of
// the two close requests and 0 without a call for any other id. Stores the
// result in the entry and returns it.
int IoExecute(NodelistCalls& calls, IoRequest& request);

// Where requests are posted (the I/O client window).
class IoWindow {
public:
    virtual ~IoWindow() = default;
    // Posts a request message; false when the I/O thread has ended (then no
    // completion will come).
    virtual bool PostRequest(uint16_t requestId, std::shared_ptr<IoRequester> requester, NodeRequest* parameter) = 0;
};

class IoThread final : public IoWindow {
public:
    // What the I/O thread reports to the main window. Both run on the I/O
    // thread and must only post.
    struct Events {
        std::function<void()> ready;  // UM_IOREADY: the I/O window accepts requests
        std::function<void()> ended;  // UM_THREADEND with the I/O context: the thread has ended
    };

    IoThread(NodelistCalls& calls, Events events);
    ~IoThread() override;  // ends and joins the thread if it still runs
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Starts the thread; false when it cannot be started.
    bool Start();
    // UM_THREADEND to the I/O window: its loop ends after what was posted before.
    bool PostThreadEnd();
    // Waits for the thread (after PostThreadEnd, or after it ended by itself).
    void Join();
    bool Joinable() const { return thread_.joinable(); }
    std::thread::id ThreadId() const { return threadId_; }
    // The I/O thread's own mailbox. List builders run their conversations
    // here: a builder only keeps a row and posts its next request, so the
    // completion and the next request change hands without a thread switch,
    // while every request still goes through IoQueue like any other.
    std::shared_ptr<Mailbox> Loop() const { return loop_; }

    bool PostRequest(uint16_t requestId, std::shared_ptr<IoRequester> requester, NodeRequest* parameter) override;
    // Posts any message id to the I/O window; ids it does not handle are
    // ignored there, as the window procedure ignores them.
    bool PostMessage(uint16_t id, std::shared_ptr<IoRequester> requester, NodeRequest* parameter);

private:
    void ThreadMain();
    // The I/O window procedure; runs on the I/O thread.
    void V7ioProc(uint16_t message, std::shared_ptr<IoRequester> requester, NodeRequest* parameter);
    // Runs the head entry here (on the I/O thread) or on a worker thread.
    void ExecuteHere(IoRequest& request);
    void StartWorker(IoRequest& request);
    void PostDone();
    // Forwards the head entry's completion and starts the next entry; true
    // when the requester put its next request in the head entry instead
    // (PostNextInPlace), which is then still to run.
    bool ForwardHead();
    // Runs the head entry on this thread, and while its completion can be
    // taken at once, the requests the requester makes in it.
    void RunHeadHere();
    // PostNextInPlace on this thread's side: the head entry becomes the
    // request when nothing is queued in the loop.
    friend class IoRequester;
    bool TakeNextInPlace(uint16_t requestId, NodeRequest* parameter);

    // A request posted on this thread while a completion is handed over
    // here with nothing queued in the loop: it would be the loop's next
    // message, so RunHeadHere takes it next without the trip through the
    // loop. Touched only on this thread.
    struct Held {
        uint16_t id = 0;
        std::shared_ptr<IoRequester> requester;
        NodeRequest* parameter = nullptr;
    };
    bool handingOver_ = false;
    bool holding_ = false;
    bool nextInPlace_ = false;  // the head entry holds a request taken by TakeNextInPlace
    Held held_;

    NodelistCalls& calls_;
    Events events_;
    std::shared_ptr<EventLoop> loop_;
    // IoQueue. A deque keeps the entries where they are while others are
    // appended behind them (the worker holds the head by reference).
    std::deque<IoRequest> queue_;
    std::thread worker_;  // the worker of the head entry, if any
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace orvnle
