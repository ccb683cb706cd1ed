// The whole check against a real local HTTPS server that counts requests: when
// it asks, what it remembers, and what the editor is then told.

#include "sorn/plugin/update/update_cache.h"
#include "sorn/plugin/update/update_check.h"
#include "sorn/plugin/update/version.h"
#include "update/https_test_server.h"

#include <gtest/gtest.h>

namespace sorn::plugin::update {
namespace {

using test::HttpsTestServer;
using test::ServerOptions;

// The expected cache texts below spell this number out, so changing it means changing them too.
constexpr std::uint64_t kNow = 1700000000;

// Gives each test its own cache file in a temporary folder, a check aimed at a local server and a
// clock that stands still. A test usually writes a cache, runs indication(), then looks at three
// things: the version shown, the requests the server saw and the cache text left behind.
class UpdateCheck : public ::testing::Test {
protected:
    // A proxy set in the developer's environment could otherwise draw the requests away from the
    // local server.
    void SetUp() override { test::clear_proxy_environment(); }

    CheckConfig config(std::uint16_t port, std::uint64_t at = kNow) const {
        CheckConfig c;
        c.host = "127.0.0.1";
        c.port = port;
        c.root_certificates = test::test_root_pem();
        c.time_limit = std::chrono::seconds(20);
        // The time is captured by value, so the clock stays valid after config() returns, and a
        // test can move it by passing another second.
        c.clock = [at] { return std::chrono::system_clock::time_point(std::chrono::seconds(at)); };
        c.cache_file = cache_;
        return c;
    }

    // What the editor's header would show after the check: the notifier's
    // answer once the check's result is in its slot.
    static std::optional<std::string> indication(const CheckConfig& c) {
        // An empty answer has two possible causes: the check found no version, or the one it found
        // is not newer than the running one. Tests that must tell these apart also compare the
        // cache text.
        UpdateNotifier notifier(c);
        if (auto latest = run_update_check(c)) notifier.store(*latest);
        return notifier.newer_version(kRunningVersion);
    }

    void write_cache(const std::string& text) const { test::write_text(cache_, text); }
    std::string cache_text() const { return test::read_text(cache_); }

    test::TemporaryFolder app_data_;
    // Must stay declared after app_data_, since members are initialised in declaration order and
    // this one uses the folder's path.
    std::filesystem::path cache_ = cache_file_in(app_data_.path());
};

TEST_F(UpdateCheck, a_cache_younger_than_a_day_answers_without_asking) {
    struct Case {
        const char* latest;
        std::optional<std::string> shown;
    };
    // The three caches hold a newer version, none, and 0.1.2, which equals the running version and
    // is therefore not shown.
    for (const auto& c : {Case{R"("0.2.0")", "0.2.0"}, Case{"null", std::nullopt},
                          Case{R"("0.1.2")", std::nullopt}}) {
        // A new server for each case starts with an empty request list, so no case sees the
        // requests of another.
        HttpsTestServer server;
        const std::string text =
            R"({"checked":)" + std::to_string(kNow - 3600) + R"(,"latest":)" + c.latest + "}";
        write_cache(text);
        EXPECT_EQ(indication(config(server.port())), c.shown) << c.latest;
        EXPECT_TRUE(server.requests().empty()) << c.latest;
        EXPECT_EQ(cache_text(), text) << "a fresh cache is not rewritten";
    }
}

TEST_F(UpdateCheck, a_cache_checked_in_the_future_counts_as_fresh) {
    HttpsTestServer server;
    write_cache(R"({"checked":)" + std::to_string(kNow + 5000) + R"(,"latest":"0.1.9"})");
    EXPECT_EQ(indication(config(server.port())), "0.1.9");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateCheck, a_cache_a_day_old_sends_one_request_and_is_rewritten) {
    HttpsTestServer server({.body = R"({"version":" 0.2.0 "})"});
    // Exactly 86400 seconds old is the first age that is no longer fresh. The server's version is
    // padded with spaces, which must be gone both from the answer and from the rewritten cache.
    write_cache(R"({"checked":)" + std::to_string(kNow - 86400) + R"(,"latest":"0.1.5"})");
    EXPECT_EQ(indication(config(server.port())), "0.2.0");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/downloads/sorn/latest.json");
    EXPECT_EQ(seen[0].user_agent, "Sorn/0.1.2");
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":"0.2.0"})");
}

TEST_F(UpdateCheck, malformed_or_timeless_caches_count_as_absent) {
    // Broken JSON, no time at all, and a time given as a string. The second holds 0.1.9, which
    // would be shown if it were used; instead the server's 0.1.2 replaces it.
    for (const char* text : {"{not json", R"({"latest":"0.1.9"})", R"({"checked":"1700000000"})"}) {
        HttpsTestServer server({.body = R"({"version":"0.1.2"})"});
        write_cache(text);
        EXPECT_EQ(indication(config(server.port())), std::nullopt) << text;
        EXPECT_EQ(server.requests().size(), 1u) << text;
        EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":"0.1.2"})") << text;
    }
}

// A failed request is recorded with its time and a null version, so being offline does not cause a
// new attempt at every start.
TEST_F(UpdateCheck, network_down_without_cache_is_remembered_for_a_day) {
    EXPECT_EQ(indication(config(test::closed_port())), std::nullopt);
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":null})");

    // The next process, within the day, with the server back: no request.
    HttpsTestServer server;
    // 86399 seconds later is the last fresh moment. The server would offer 0.2.0, so the empty
    // answer also shows that the cache was used.
    EXPECT_EQ(indication(config(server.port(), kNow + 86399)), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
}

// One way for a request to fail. The default limit equals the fixture's 20 s, so only the slow
// server case shortens it.
struct FailingServer {
    const char* name;
    ServerOptions options;
    std::chrono::milliseconds time_limit{20000};
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FailingServer& c, std::ostream* out) {
    *out << c.name;
}

class FailedRequest : public UpdateCheck, public ::testing::WithParamInterface<FailingServer> {};

// The old time makes the cache stale, so a request is certain. Afterwards only the time may
// change: 0.1.5 stays, and the new time holds off the next attempt for a day.
TEST_P(FailedRequest, keeps_the_version_known_before_and_rewrites_the_cache) {
    HttpsTestServer server(GetParam().options);
    write_cache(R"({"checked":1600000000,"latest":"0.1.5"})");
    auto c = config(server.port());
    c.time_limit = GetParam().time_limit;
    EXPECT_EQ(indication(c), "0.1.5");
    EXPECT_EQ(server.wait_for_requests(1).size(), 1u);
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":"0.1.5"})");
}

// The body of 16385 bytes is one byte more than 16 KiB. Case names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRequest,
    ::testing::Values(FailingServer{"server_error", {.status = 503}},
                      FailingServer{"body_of_16385_bytes", {.size = 16385}},
                      FailingServer{"not_json", {.body = "<html>maintenance</html>"}},
                      FailingServer{"no_version_string", {.body = R"({"version":3})"}},
                      FailingServer{"unusable_version", {.body = R"({"version":"v0.3.0"})"}},
                      // Stands for the 10 s limit: the same setting, kept short here.
                      FailingServer{
                          "slow_server", {.delay_seconds = 120}, std::chrono::milliseconds(300)}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Nothing listens on the port here, unlike in the cases above where a server answers badly or
// late; the outcome must be the same.
TEST_F(UpdateCheck, network_down_with_a_stale_cache_keeps_its_version) {
    write_cache(R"({"checked":1600000000,"latest":"0.1.5"})");
    EXPECT_EQ(indication(config(test::closed_port())), "0.1.5");
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":"0.1.5"})");
}

TEST_F(UpdateCheck, an_untrusted_server_is_a_failed_request) {
    // Version 9.0 would be shown if the answer were accepted, so an empty indication and a null in
    // the cache prove that it was dropped.
    HttpsTestServer server({.certificate = "rogue", .body = R"({"version":"9.0"})"});
    EXPECT_EQ(indication(config(server.port())), std::nullopt);
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":null})");
}

// The comparison with the running version happens when showing, not when storing, so 0.1.1 reaches
// the cache as published.
TEST_F(UpdateCheck, an_older_published_version_is_remembered_but_not_shown) {
    HttpsTestServer server({.body = R"({"version":"0.1.1"})"});
    EXPECT_EQ(indication(config(server.port())), std::nullopt);
    EXPECT_EQ(cache_text(), R"({"checked":1700000000,"latest":"0.1.1"})");
}

TEST_F(UpdateCheck, a_clock_before_1970_ends_the_check_untouched) {
    HttpsTestServer server;
    auto c = config(server.port());
    // One second before the epoch has no unsigned value to store as the checked time, so the check
    // must stop before it asks or writes.
    c.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-1)); };
    EXPECT_EQ(run_update_check(c), std::nullopt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(cache_));
}

TEST_F(UpdateCheck, without_a_cache_folder_it_asks_and_writes_nothing) {
    HttpsTestServer server;
    auto c = config(server.port());
    // With no file to read or write, nothing is remembered between checks, yet the answer must
    // still reach the editor.
    c.cache_file.reset();
    EXPECT_EQ(indication(c), "0.2.0");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(app_data_.path()));
}

TEST_F(UpdateCheck, an_unwritable_cache_still_gives_the_answer) {
    HttpsTestServer server;
    // The plain file blocks the folder the cache needs, so writing fails; that must not discard
    // the version just fetched.
    test::write_text(app_data_.path() / "TAV Audio", "a file where the folder should be");
    EXPECT_EQ(indication(config(server.port())), "0.2.0");
}

}  // namespace
}  // namespace sorn::plugin::update
