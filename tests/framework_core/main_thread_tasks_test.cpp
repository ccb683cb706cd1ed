/*
 * Covers three helpers for getting work onto the main thread: a queue of callables, a set of
 * mergeable request bits, and a marker that recognises a thread. The queue and the flags both
 * report through their return value whether a request is new.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/tasks/main_thread_queue.h"
#include "sorn/framework/tasks/task_flags.h"
#include "sorn/framework/tasks/thread_marker.h"
#include "support/allocation_counter.h"

namespace sorn::framework {
namespace {

TEST(MainThreadQueue, runs_tasks_in_order_and_defers_tasks_pushed_while_running) {
    MainThreadQueue queue;
    std::vector<int> ran;
    // push returns true when the queue was empty, the moment the host has to be asked for a
    // callback; the second push relies on that request.
    EXPECT_TRUE(queue.push([&] { ran.push_back(1); }));
    EXPECT_FALSE(queue.push([&] {
        ran.push_back(2);
        queue.push([&] { ran.push_back(3); });
    }));
    // Only the two tasks present at the start run. The third, pushed by the second, waits for the
    // next call, so a task that pushes itself again cannot keep this one looping.
    EXPECT_EQ(queue.run_pending(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(queue.run_pending(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.run_pending(), 0u);
    EXPECT_TRUE(queue.push([] {}));  // empty again: ask the host once more
}

TEST(MainThreadQueue, a_throwing_task_is_logged_and_the_rest_still_run) {
    MainThreadQueue queue;
    int ran = 0;
    queue.push([] { throw std::runtime_error("boom"); });
    queue.push([&] { ++ran; });
    LogCapture capture;
    // The task that threw counts as run.
    EXPECT_EQ(queue.run_pending(), 2u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[ERROR sorn::framework] Main-thread task failed: boom"});
}

TEST(TaskFlags, merge_repeated_requests_without_allocating) {
    TaskFlags flags;
    const TaskFlags::Mask rescan = TaskFlags::flag(0);
    const TaskFlags::Mask editor = TaskFlags::flag(63);
    {
        test::AllocationScope allocations;
        EXPECT_TRUE(flags.request(rescan));
        EXPECT_FALSE(flags.request(rescan));
        EXPECT_TRUE(flags.request(editor));
        // Both bits are already pending, so nothing new is requested. take then returns them
        // together and clears them.
        EXPECT_FALSE(flags.request(rescan | editor));
        EXPECT_EQ(allocations.count(), 0u);
    }
    EXPECT_EQ(flags.take(), rescan | editor);
    EXPECT_EQ(flags.take(), 0u);
    EXPECT_TRUE(flags.request(rescan));
}

TEST(ThreadMarker, tells_the_marked_thread_from_others) {
    ThreadMarker marker;
    EXPECT_FALSE(marker.is_marked());
    EXPECT_TRUE(marker.is_current());
    marker.mark_current();
    EXPECT_TRUE(marker.is_current());
    // Starts as true so that the check fails unless the other thread really stored false; the join
    // makes reading it race-free.
    bool on_other = true;
    std::thread([&] { on_other = marker.is_current(); }).join();
    EXPECT_FALSE(on_other);
}

}  // namespace
}  // namespace sorn::framework
