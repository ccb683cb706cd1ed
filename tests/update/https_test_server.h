#pragma once
// A real HTTPS server on 127.0.0.1 (tests/update/https_server.py), run as a
// child process for the life of one object, with the test certificates made
// at build time. It records every request it receives.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/test_files.h"

namespace sorn::test {

struct ServerOptions {
    std::string certificate = "server";  // server, wrong-name or rogue
    std::string body = R"({"version":"0.2.0"})";
    std::size_t size = 0;  // pad the body with spaces to this many bytes
    bool chunked = false;  // send the body without a length
    int status = 200;
    double delay_seconds = 0;  // wait this long before answering
};

struct SeenRequest {
    std::string path;
    std::string user_agent;
    std::vector<std::string> header_names;
};

class HttpsTestServer {
public:
    explicit HttpsTestServer(const ServerOptions& options = {});
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Every request received so far.
    std::vector<SeenRequest> requests() const;

    // Blocks until at least `count` requests have been received.
    std::vector<SeenRequest> wait_for_requests(std::size_t count) const;

private:
    TemporaryFolder folder_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

// The PEM of the test root that signed "server" and "wrong-name".
std::string test_root_pem();

// A port on 127.0.0.1 where nothing listens: the network is "down".
std::uint16_t closed_port();

// Removes the proxy settings from the environment so requests to 127.0.0.1
// never detour through a proxy of the machine running the tests.
void clear_proxy_environment();

}  // namespace sorn::test
