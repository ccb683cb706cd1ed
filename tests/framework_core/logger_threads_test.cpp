/*
 * Lets eight threads log into one LogCapture, then replays the records against a counter for each
 * thread.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/log/logger.h"

namespace sorn::framework {
namespace {

// Many threads logging at once: every line arrives whole, once, and each
// thread's lines keep their order.
TEST(LoggerThreads, concurrent_lines_arrive_whole_and_in_per_thread_order) {
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 500;
    LogCapture capture;
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    workers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            // Waiting for the flag makes the threads overlap; otherwise the first could finish
            // before the last is created.
            while (!go.load())
                std::this_thread::yield();
            const std::string target = "thread" + std::to_string(t);
            for (int i = 0; i < kLinesPerThread; ++i) {
                if (log_enabled(LogLevel::info)) {
                    log_message(LogLevel::info, target, std::to_string(i) + std::string(40, 'x'));
                }
                // Runs at i = 0, 100, 200, 300 and 400, so each thread searches the records five
                // times while others append.
                if (i % 100 == 0) (void)capture.contains("nothing");  // readers race writers too
            }
        });
    }
    go.store(true);
    for (std::thread& worker : workers)
        worker.join();

    const std::vector<CapturedLine> records = capture.records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    std::vector<int> next(kThreads, 0);
    for (const CapturedLine& record : records) {
        // "thread" has six letters, so "thread3" yields 3.
        const int t = std::stoi(record.target.substr(6));
        // next holds the number due from that thread. A lost, repeated or swapped line breaks the
        // match, and the 40 trailing x's expose a torn one.
        ASSERT_EQ(record.message,
                  std::to_string(next[static_cast<std::size_t>(t)]) + std::string(40, 'x'));
        ++next[static_cast<std::size_t>(t)];
    }
}

}  // namespace
}  // namespace sorn::framework
