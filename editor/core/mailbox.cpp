/*
 * Implements EventLoop as a mutex-guarded deque of entries, each either a task or a quit marker.
 * Post and PostQuit append under the lock and wake one waiter. Run, RunUntil and RunPending take
 * entries off under the lock but run them after releasing it, so a task may post back into the
 * same loop. queued_ is rewritten after every change to the deque so Empty can read it without
 * locking, and Close sets closed_ so later posts are refused.
 */
#include "editor/core/mailbox.h"

namespace orvnle {

bool EventLoop::Post(Task task) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // The task parameter is destroyed when Post returns, so a refused task dies on the
        // poster's thread.
        if (closed_) return false;  // task dies here, on the poster's thread
        queue_.push_back(Entry{std::move(task), false});
        queued_.store(queue_.size(), std::memory_order_release);
    }
    wake_.notify_one();
    return true;
}

void EventLoop::PostQuit() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (closed_) return;
        queue_.push_back(Entry{Task(), true});
        queued_.store(queue_.size(), std::memory_order_release);
    }
    wake_.notify_one();
}

bool EventLoop::TakeOne(Entry& out, std::unique_lock<std::mutex>& hold,
                        std::chrono::steady_clock::time_point deadline) {
    // A loop because the wait can wake with nothing queued; false only once the deadline has
    // passed and the queue is still empty.
    while (queue_.empty()) {
        if (wake_.wait_until(hold, deadline) == std::cv_status::timeout && queue_.empty()) return false;
    }
    out = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    return true;
}

void EventLoop::Run() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [this] { return !queue_.empty(); });
            entry = std::move(queue_.front());
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
        }
        // Entries queued behind the quit marker stay queued for a later Run.
        if (entry.quit) return;
        entry.task();
    }
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        Entry entry;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            // On timeout the result is whatever done() says now, so a condition met by the last
            // task still counts.
            if (!TakeOne(entry, hold, deadline)) return done();
        }
        if (!entry.quit) entry.task();
    }
}

size_t EventLoop::RunPending() {
    std::deque<Entry> now;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Only a snapshot runs: tasks posted by these tasks land in the fresh queue and wait for
        // the next call, and quit markers taken here are discarded.
        now.swap(queue_);
        queued_.store(0, std::memory_order_release);
    }
    size_t ran = 0;
    for (auto& entry : now) {
        if (entry.quit) continue;
        entry.task();
        ++ran;
    }
    return ran;
}

void EventLoop::Close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
        dropped.swap(queue_);
        queued_.store(0, std::memory_order_release);
    }
    // The dropped tasks are destroyed here, outside the lock: what they own
    // may post elsewhere (or here, which is refused) while it is released.
}

bool EventLoop::Closed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return closed_;
}

}  // namespace orvnle
