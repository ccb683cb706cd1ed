// Its own process: the start-up must be the first to install the logger.

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/startup/process_startup.h"

namespace sorn::framework {
namespace {

// An unknown level makes every installation report itself once, so the
// captured report count is the number of installations.
TEST(ProcessStartup, installs_the_logger_once_when_many_threads_start_at_once) {
#ifdef _WIN32
    _putenv_s("SORN_LOG_LEVEL", "bogus");
#else
    ::setenv("SORN_LOG_LEVEL", "bogus", 1);
#endif
    ASSERT_FALSE(logger_installed());
    LogCapture capture;
    std::atomic<bool> go{false};
    std::atomic<int> installed_after{0};
    std::vector<std::thread> threads;
    threads.reserve(16);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            process_startup();
            // Nobody returns before the installation has finished.
            if (logger_installed()) installed_after.fetch_add(1);
            log_info("t", "after start-up");
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    process_startup();

    EXPECT_EQ(installed_after.load(), 16);
    int reports = 0;
    int after = 0;
    for (const CapturedLine& record : capture.records()) {
        reports += record.message.rfind("Unknown SORN_LOG_LEVEL value \"bogus\"", 0) == 0 ? 1 : 0;
        after += record.message == "after start-up" ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(after, 16);
}

}  // namespace
}  // namespace sorn::framework
