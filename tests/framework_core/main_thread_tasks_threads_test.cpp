#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sorn/framework/tasks/main_thread_queue.h"
#include "sorn/framework/tasks/task_flags.h"

namespace sorn::framework {
namespace {

// Producers push while the main thread keeps draining: nothing is lost or
// run twice, and each producer's tasks run in the order it pushed them.
TEST(MainThreadQueueThreads, every_task_pushed_from_other_threads_runs_once_in_order) {
    constexpr int kProducers = 4;
    constexpr int kTasksPerProducer = 2000;
    MainThreadQueue queue;
    std::vector<int> next(kProducers, 0);  // touched by the main thread only
    bool in_order = true;
    std::vector<std::thread> threads;
    threads.reserve(kProducers);
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kTasksPerProducer; ++i) {
                queue.push([&, p, i] {
                    in_order = in_order && next[static_cast<std::size_t>(p)] == i;
                    ++next[static_cast<std::size_t>(p)];
                });
            }
        });
    }
    std::size_t ran = 0;
    while (ran < static_cast<std::size_t>(kProducers) * kTasksPerProducer) {
        ran += queue.run_pending();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(queue.run_pending(), 0u);
    EXPECT_TRUE(in_order);
    for (int count : next)
        EXPECT_EQ(count, kTasksPerProducer);
}

// The audio thread publishes data, then requests; the main thread that takes
// the flag must see the data.
TEST(TaskFlagsThreads, a_taken_flag_makes_the_requesters_writes_visible) {
    constexpr int kRounds = 20000;
    TaskFlags flags;
    int payload = 0;  // plain on purpose: the flag's ordering protects it
    std::atomic<int> consumed{0};
    std::thread audio([&] {
        for (int i = 1; i <= kRounds; ++i) {
            while (consumed.load(std::memory_order_acquire) != i - 1)
                std::this_thread::yield();
            payload = i;
            flags.request(TaskFlags::flag(3));
        }
    });
    int seen = 0;
    while (seen < kRounds) {
        if (flags.take() == TaskFlags::flag(3)) {
            EXPECT_EQ(payload, seen + 1);
            seen = payload;
            consumed.store(seen, std::memory_order_release);
        } else {
            std::this_thread::yield();
        }
    }
    audio.join();
}

}  // namespace
}  // namespace sorn::framework
