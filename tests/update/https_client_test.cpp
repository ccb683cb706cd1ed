// The HTTPS client against a real local server: what it trusts, what it
// sends, and where it gives up.

#include "sorn/plugin/update/https_client.h"
#include "sorn/plugin/update/root_certificates.h"
#include "update/https_test_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorn::plugin::update {
namespace {

using test::HttpsTestServer;
using test::ServerOptions;

// Each test gets a fresh fixture object: proxy variables are cleared first, then request_to()
// supplies a request that a default HttpsTestServer answers successfully. Tests change one field
// of it, or one server option, so a failure points to that one cause.
class HttpsClient : public ::testing::Test {
protected:
    void SetUp() override { test::clear_proxy_environment(); }

    // The path and user agent are repeated literally in the first test's expectations, so change
    // them together. The 20 second limit leaves room for a slow machine, and the body limit of
    // 16384 is the boundary the BodyLimit cases sit on.
    HttpsRequest request_to(const HttpsTestServer& server) {
        HttpsRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        request.path = "/downloads/sorn/latest.json";
        request.user_agent = "Sorn/0.1.2";
        request.time_limit = std::chrono::seconds(20);
        request.body_limit = 16384;
        request.root_certificates = roots_;
        return request;
    }

    std::string roots_ = test::test_root_pem();
};

// Turns a failure into a marker instead of letting std::get throw, so a comparison prints a
// readable mismatch. The marker is 8 characters long, so it cannot pass for a body of 16384 bytes
// either.
std::string body_of(const HttpsResult& result) {
    const auto* body = std::get_if<std::string>(&result);
    return body ? *body : "<failed>";
}

TEST_F(HttpsClient, fetches_the_body_sending_only_host_and_user_agent) {
    HttpsTestServer server;
    EXPECT_EQ(body_of(https_get(request_to(server))), R"({"version":"0.2.0"})");

    const auto seen = server.requests();
    // Stops the test here if the count is wrong, because the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/downloads/sorn/latest.json");
    EXPECT_EQ(seen[0].user_agent, "Sorn/0.1.2");
    // The order of headers is not part of the promise, so the names are sorted first. The
    // comparison is exact: one extra header, such as Accept, fails the test.
    auto names = seen[0].header_names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent"}));
}

struct TrustCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores. It must also be unique within the suite.
    const char* name;
    const char* certificate;  // the server's
    bool builtin_roots;       // the check's roots instead of the test root
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct's raw bytes.
void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerTrust : public HttpsClient, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(ServerTrust, an_untrusted_server_fails_the_request) {
    // The options not named here keep their defaults, so the server would answer 200 with a small
    // body and trust is all that can go wrong.
    HttpsTestServer server({.certificate = GetParam().certificate});
    auto request = request_to(server);
    // Here the server's certificate is the good one and the roots are swapped instead, which shows
    // that the roots in the request decide.
    if (GetParam().builtin_roots) request.root_certificates = builtin_root_certificates();
    const auto result = https_get(request);
    // If the request wrongly succeeds, the message shows the body that came through.
    ASSERT_TRUE(std::holds_alternative<HttpsFailure>(result)) << body_of(result);
    EXPECT_EQ(std::get<HttpsFailure>(result), HttpsFailure::certificate);
    // Nothing was sent over a connection we did not trust.
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, ServerTrust,
    ::testing::Values(TrustCase{"signed_by_an_unknown_root", "rogue", false},
                      TrustCase{"issued_for_another_host", "wrong-name", false},
                      // The public roots built in, which are all the check ever trusts,
                      // do not include a private test root (nor anything the machine adds).
                      TrustCase{"test_root_not_among_the_builtin_roots", "server", true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct BodyCase {
    const char* name;
    // The server pads its body with spaces up to this size. The default body is 19 bytes long, so
    // 16384 means 16365 spaces after it.
    std::size_t size;
    bool chunked;
    bool accepted;
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.name;
}

class BodyLimit : public HttpsClient, public ::testing::WithParamInterface<BodyCase> {};

// The limit is inclusive: 16384 bytes pass and 16385 fail. With a length the client could refuse
// before reading the body, but a chunked body announces no total, so the excess shows up only as
// bytes arrive. Both ways must end in the same failure.
TEST_P(BodyLimit, bodies_past_16384_bytes_are_refused_with_or_without_a_length) {
    const auto& c = GetParam();
    HttpsTestServer server({.size = c.size, .chunked = c.chunked});
    const auto result = https_get(request_to(server));
    if (c.accepted) {
        EXPECT_EQ(body_of(result).size(), c.size);
    } else {
        ASSERT_TRUE(std::holds_alternative<HttpsFailure>(result));
        EXPECT_EQ(std::get<HttpsFailure>(result), HttpsFailure::body_too_large);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyLimit,
                         ::testing::Values(BodyCase{"exactly_16384_with_length", 16384, false,
                                                    true},
                                           BodyCase{"exactly_16384_chunked", 16384, true, true},
                                           BodyCase{"16385_with_length", 16385, false, false},
                                           BodyCase{"16385_chunked", 16385, true, false},
                                           BodyCase{"one_mebibyte_chunked", 1 << 20, true, false}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(HttpsClient, error_statuses_and_redirects_fail) {
    // A new server for each status starts with an empty log, so the expected count is 1 in each
    // round.
    for (const int status : {404, 500, 302}) {
        HttpsTestServer server({.status = status});
        const auto result = https_get(request_to(server));
        ASSERT_TRUE(std::holds_alternative<HttpsFailure>(result)) << status;
        EXPECT_EQ(std::get<HttpsFailure>(result), HttpsFailure::status) << status;
        // A redirect is not followed: one request, to our path only.
        EXPECT_EQ(server.requests().size(), 1u) << status;
    }
}

TEST_F(HttpsClient, gives_up_on_a_slow_server_at_the_time_limit) {
    HttpsTestServer server({.delay_seconds = 120});
    auto request = request_to(server);
    // Far below the server's 120 second delay, so the answer cannot arrive first.
    request.time_limit = std::chrono::milliseconds(300);
    const auto result = https_get(request);
    ASSERT_TRUE(std::holds_alternative<HttpsFailure>(result));
    EXPECT_EQ(std::get<HttpsFailure>(result), HttpsFailure::timeout);
    // Shows that the request did reach the server and the client gave up waiting for the answer.
    // The log entry may appear a little after the client returns, hence the polling call instead
    // of requests().
    EXPECT_EQ(server.wait_for_requests(1).size(), 1u);
}

TEST_F(HttpsClient, no_listener_is_a_connection_failure) {
    // Filled in by hand because request_to() needs a running server. The time and body limits keep
    // the values HttpsRequest starts with.
    HttpsRequest request;
    request.host = "127.0.0.1";
    request.port = test::closed_port();
    request.path = "/downloads/sorn/latest.json";
    request.user_agent = "Sorn/0.1.2";
    request.root_certificates = roots_;
    const auto result = https_get(request);
    ASSERT_TRUE(std::holds_alternative<HttpsFailure>(result));
    EXPECT_EQ(std::get<HttpsFailure>(result), HttpsFailure::connection);
}

TEST(BuiltinRoots, are_a_bundle_of_many_pem_certificates) {
    const auto pem = builtin_root_certificates();
    std::size_t count = 0;
    // Counts opening markers without decoding the certificates. Searching again from at + 1 steps
    // past the current match, so each marker counts once.
    for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    // Mozilla's list holds well over a hundred roots; a handful would mean
    // the wrong file was embedded.
    EXPECT_GT(count, 100u);
}

}  // namespace
}  // namespace sorn::plugin::update
