#pragma once
// One HTTPS GET, as the update check needs it: the server's certificate is
// verified only against the root certificates passed in (never the operating
// system's store), redirects are not followed, the whole request has a time
// limit, and the body is refused as soon as it grows past a limit while it
// streams in. The request carries the request line, the Host header (needed
// for HTTP/1.1) and the user agent, nothing else: no cookies, no credentials.
//
// Linux uses libcurl, Windows uses WinHTTP. Blocking; call it from a
// background thread only. Allocates.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sorn::plugin::update {

struct HttpsRequest {
    std::string host;  // name or IPv4 literal, no port
    std::uint16_t port = 443;
    std::string path;  // starts with "/"
    std::string user_agent;
    std::chrono::milliseconds time_limit{10000};  // for the whole request
    std::size_t body_limit = 16384;               // bytes; one more fails
    std::string_view root_certificates;           // PEM, one or more certificates
};

enum class HttpsFailure {
    setup,           // the client could not be prepared (bad roots, no memory)
    connection,      // no connection: refused, unreachable, name not found
    certificate,     // the TLS handshake failed or the server was not trusted
    timeout,         // the time limit ran out
    status,          // the server answered with anything but 2xx (redirects too)
    body_too_large,  // the body grew past the limit
    transfer,        // any other failure while talking to the server
};

// The body on success, the reason otherwise.
using HttpsResult = std::variant<std::string, HttpsFailure>;

HttpsResult https_get(const HttpsRequest& request);

}  // namespace sorn::plugin::update
