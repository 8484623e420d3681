// How the editor's threads talk: by posting tasks into each other's
// mailboxes, never by calling into another thread and waiting.
//
// A Mailbox stands for what a window's client was to the original design:
// the address of one thread. Everything posted to it runs on that thread, in
// the order it was posted (tasks from one poster never overtake each other).
// The windowed program gives its windows a mailbox that posts into Qt's event
// loop; the I/O thread and the tests use EventLoop below.
//
// Ownership: a posted task owns what it captured. A task posted to a closed
// mailbox is refused and destroyed on the poster's thread, so nothing posted
// ever leaks or runs on a thread that is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace orvnle {

// A move-only callable run once on the receiving thread. A small callable
// (the usual few pointers) lives inside the task itself: posting one costs
// no allocation, which matters at one post per record of an enumeration.
class Task {
public:
    Task() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
    Task(F&& function) {
        using B = Body<std::decay_t<F>>;
        if constexpr (sizeof(B) <= kInline && alignof(B) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<std::decay_t<F>>) {
            body_ = new (buffer_) B(std::forward<F>(function));
        } else {
            body_ = new B(std::forward<F>(function));
            onHeap_ = true;
        }
    }
    Task(Task&& other) noexcept { Take(other); }
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            Take(other);
        }
        return *this;
    }
    ~Task() { Reset(); }

    explicit operator bool() const { return body_ != nullptr; }
    void operator()() { body_->Run(); }

private:
    static constexpr size_t kInline = 48;
    struct BodyBase {
        virtual ~BodyBase() = default;
        virtual void Run() = 0;
        // Moves the callable into place (inline bodies only).
        virtual BodyBase* MoveTo(void* place) noexcept = 0;
    };
    template <typename F>
    struct Body final : BodyBase {
        explicit Body(F&& f) : function(std::move(f)) {}
        explicit Body(const F& f) : function(f) {}
        void Run() override { function(); }
        BodyBase* MoveTo(void* place) noexcept override {
            if constexpr (std::is_nothrow_move_constructible_v<F>)
                return new (place) Body(std::move(function));
            else
                return nullptr;  // never inline
        }
        F function;
    };
    void Take(Task& other) noexcept {
        if (!other.body_) return;
        if (other.onHeap_) {
            body_ = other.body_;
            onHeap_ = true;
        } else {
            body_ = other.body_->MoveTo(buffer_);
            other.body_->~BodyBase();
        }
        other.body_ = nullptr;
        other.onHeap_ = false;
    }
    void Reset() noexcept {
        if (!body_) return;
        if (onHeap_)
            delete body_;
        else
            body_->~BodyBase();
        body_ = nullptr;
        onHeap_ = false;
    }

    alignas(std::max_align_t) unsigned char buffer_[kInline];
    BodyBase* body_ = nullptr;
    bool onHeap_ = false;
};

class Mailbox {
public:
    virtual ~Mailbox() = default;
    // Queues task for the mailbox's thread. False when the mailbox is closed;
    // the task is then destroyed without running.
    virtual bool Post(Task task) = 0;
};

// A thread's own queue of posted tasks and the loop that runs them.
class EventLoop final : public Mailbox {
public:
    bool Post(Task task) override;

    // Runs posted tasks on the calling thread until a quit posted with
    // PostQuit is reached. Tasks posted after the quit stay queued.
    void Run();
    // Posts the end of Run (what WM_QUIT was to a message loop).
    void PostQuit();
    // Runs tasks until done() holds (checked before each wait) or the time
    // is up; true when done() held. Meant for tests and for the windowed
    // program's own tests, which play the part of the GUI thread.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs the tasks queued now; returns how many ran.
    size_t RunPending();
    // True when no task is queued now (without taking the lock: the I/O
    // thread asks once or twice per request).
    bool Empty() const { return queued_.load(std::memory_order_acquire) == 0; }
    // Refuses every later post and destroys the tasks still queued.
    void Close();
    bool Closed() const;

private:
    struct Entry {
        Task task;
        bool quit = false;
    };
    bool TakeOne(Entry& out, std::unique_lock<std::mutex>& hold, std::chrono::steady_clock::time_point deadline);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::atomic<size_t> queued_{0};  // queue_.size(), written under the lock
    bool closed_ = false;
};

}  // namespace orvnle
