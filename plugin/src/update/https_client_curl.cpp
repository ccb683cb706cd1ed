// The HTTPS client on Linux, through libcurl with OpenSSL.

#include "sorn/plugin/update/https_client.h"

#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace sorn::plugin::update {

namespace {

struct Body {
    std::string text;
    std::size_t limit = 0;
    bool too_large = false;
};

// Refuses the body the moment it grows past the limit, so a hostile or broken
// server can never make us hold more than that.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (n > body.limit - body.text.size()) {
        body.too_large = true;
        return 0;  // anything but n aborts the transfer
    }
    try {
        body.text.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool global_init() {
    // Never cleaned up: the host or other plug-ins may use the same libcurl.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

HttpsFailure failure_of(CURLcode code, const Body& body) {
    if (body.too_large) return HttpsFailure::body_too_large;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpsFailure::timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpsFailure::connection;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return HttpsFailure::certificate;
        case CURLE_FILESIZE_EXCEEDED: return HttpsFailure::body_too_large;
        case CURLE_OUT_OF_MEMORY: return HttpsFailure::setup;
        default: return HttpsFailure::transfer;
    }
}

}  // namespace

HttpsResult https_get(const HttpsRequest& request) {
    if (!global_init()) return HttpsFailure::setup;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return HttpsFailure::setup;

    std::string url = "https://";
    url += request.host;
    if (request.port != 443) {
        url += ':';
        url += std::to_string(request.port);
    }
    url += request.path;

    // Without an Accept line curl would send "Accept: */*"; we send only what
    // the request needs.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
    if (!headers) return HttpsFailure::setup;

    Body body;
    body.limit = request.body_limit;

    curl_blob roots{};
    roots.data = const_cast<char*>(request.root_certificates.data());
    roots.len = request.root_certificates.size();
    roots.flags = CURL_BLOB_COPY;

    CURL* h = curl.get();
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_USERAGENT, request.user_agent.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HTTPGET, 1L);
    // The manifest has one fixed address; a redirect anywhere is a failure.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    // No signals from a thread that is not the host's.
    set(CURLOPT_NOSIGNAL, 1L);
    // Trust only the roots given: the blob replaces the default bundle file,
    // and the default certificate folder must be switched off explicitly.
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_SSL_OPTIONS, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
    set(CURLOPT_WRITEFUNCTION, &receive);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
    if (!ok) return HttpsFailure::setup;

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return failure_of(code, body);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return HttpsFailure::status;
    return std::move(body.text);
}

}  // namespace sorn::plugin::update
