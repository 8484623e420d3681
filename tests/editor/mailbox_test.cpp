// Task: small callables live inside the task, larger ones on the heap; either
// way a task runs its callable, moves it along, and destroys what it
// captured exactly once.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "editor/core/mailbox.h"

namespace editor_test {
namespace {

using orvnle::Task;

// A task holding a counter (shared, so copies and destructions are seen) and
// padding of a chosen size.
template <size_t Padding>
Task Make(std::shared_ptr<int> runs) {
    std::array<char, Padding> padding{};
    padding[0] = 1;
    return Task([runs = std::move(runs), padding]() mutable { *runs += padding[0]; });
}

TEST(TaskTest, RunsMovesAndReleasesItsCallableInlineOrOnTheHeap) {
    auto runs = std::make_shared<int>(0);
    std::vector<Task> tasks;
    tasks.push_back(Make<1>(runs));                                                            // inline
    tasks.push_back(Make<200>(runs));                                                          // on the heap
    tasks.push_back(Task([owned = std::make_unique<int>(5), runs] { *runs += *owned - 4; }));  // move-only
    EXPECT_EQ(runs.use_count(), 4);
    // Moves (the vector grows and shuffles them) keep one owner each.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        size_t a = random() % tasks.size(), b = random() % tasks.size();
        std::swap(tasks[a], tasks[b]);
        Task moved = std::move(tasks[a]);
        EXPECT_FALSE(tasks[a]);
        tasks[a] = std::move(moved);
    }
    EXPECT_EQ(runs.use_count(), 4);
    for (auto& task : tasks) {
        ASSERT_TRUE(task);
        task();
    }
    EXPECT_EQ(*runs, 3);
    tasks.clear();
    EXPECT_EQ(runs.use_count(), 1) << "every captured copy is destroyed once";
}

TEST(TaskTest, ALoopRunsPostedTasksInOrderAndDropsThemWhenClosed) {
    orvnle::EventLoop loop;
    std::vector<int> order;
    auto alive = std::make_shared<int>(0);
    for (int i = 0; i < 50; ++i) {
        std::array<char, 100> big{};
        if (i % 2)
            EXPECT_TRUE(loop.Post([&order, i, alive] { order.push_back(i); }));
        else
            EXPECT_TRUE(loop.Post([&order, i, alive, big] { order.push_back(i + big[0]); }));
    }
    EXPECT_EQ(loop.RunPending(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(loop.Post([alive] {}));
    loop.Close();
    EXPECT_FALSE(loop.Post([alive] {}));
    EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
}  // namespace editor_test
