// Many editors built at the same moment start exactly one check, and the
// editor's thread learns its answer through the slot.

#include "sorn/plugin/update/update_cache.h"
#include "sorn/plugin/update/update_check.h"
#include "sorn/plugin/update/version.h"
#include "update/https_test_server.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace sorn::plugin::update {
namespace {

TEST(UpdateNotifier, many_threads_starting_at_once_start_one_check) {
    test::clear_proxy_environment();
    test::HttpsTestServer server;
    test::TemporaryFolder app_data;

    std::promise<void> finished;
    CheckConfig config;
    config.host = "127.0.0.1";
    config.port = server.port();
    config.root_certificates = test::test_root_pem();
    config.time_limit = std::chrono::seconds(20);
    config.clock = [] { return std::chrono::system_clock::now(); };
    config.cache_file = cache_file_in(app_data.path());
    config.on_finished = [&finished] { finished.set_value(); };
    UpdateNotifier notifier(config);

    // Until the check has stored its answer there is none.
    EXPECT_EQ(notifier.newer_version(kRunningVersion), std::nullopt);

    constexpr int kCallers = 16;
    std::latch go(kCallers);
    std::vector<std::future<bool>> started;
    started.reserve(kCallers);
    for (int i = 0; i < kCallers; ++i)
        started.push_back(std::async(std::launch::async, [&] {
            go.arrive_and_wait();
            const bool mine = notifier.start();
            // Editors read the slot every frame, also while the check runs.
            (void)notifier.newer_version(kRunningVersion);
            return mine;
        }));
    int starters = 0;
    for (auto& s : started)
        starters += s.get() ? 1 : 0;
    EXPECT_EQ(starters, 1);

    finished.get_future().wait();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(notifier.newer_version(kRunningVersion), "0.2.0");
    EXPECT_FALSE(notifier.start());
}

}  // namespace
}  // namespace sorn::plugin::update
