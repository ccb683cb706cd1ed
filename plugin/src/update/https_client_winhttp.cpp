// The HTTPS client on Windows, through WinHTTP. WinHTTP would verify the
// server against the system's roots; we tell it to accept an unknown root and
// instead build the server's chain ourselves with a chain engine whose only
// roots are the ones passed in, before a byte of the response is read.

#include "sorn/plugin/update/https_client.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorn::plugin::update {

namespace {

using Clock = std::chrono::steady_clock;

// A WinHTTP handle is a plain void pointer, so unique_ptr<void> can own it. The deleter is skipped
// for null, so a failed open just gives an empty Internet to test.
struct InternetCloser {
    void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Flag 0 drops this reference without forcing the store's memory free while certificate contexts
// taken from it are still held.
struct StoreCloser {
    void operator()(HCERTSTORE s) const { CertCloseStore(s, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct EngineCloser {
    void operator()(HCERTCHAINENGINE e) const { CertFreeCertificateChainEngine(e); }
};
using Engine = std::unique_ptr<void, EngineCloser>;

// Frees one reference to the context, not necessarily the certificate itself, since contexts are
// reference counted.
struct ContextCloser {
    void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, ContextCloser>;

struct ChainCloser {
    void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser>;

// Converts UTF-8 in two calls: the first measures, the second fills. The explicit length keeps a
// terminator out of the count, so two bytes encoding one accented letter give n = 1; wstring adds
// its own terminator. Empty text returns early because the API treats a zero length as an error. A
// failed conversion also comes back as an empty string.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// A memory store holding every certificate of the PEM text; nothing when none
// of it decodes.
Store store_from_pem(std::string_view pem) {
    Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) return {};
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    std::size_t added = 0;
    std::size_t at = 0;
    // Anything between blocks is skipped, so comments or blank lines in the bundle do no harm.
    while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
        const auto stop = pem.find(kEnd, at);
        // An opening marker with no closing one ends the scan; certificates added before it are
        // kept.
        if (stop == std::string_view::npos) break;
        // Both markers stay in the block because the BASE64HEADER format expects them. With the
        // opening one at 0 and the closing one at 100, the block is 100 + 25 - 0 = 125 characters
        // and the next search begins at 125.
        const auto block = pem.substr(at, stop + kEnd.size() - at);
        // Moved on before decoding, so that each continue below goes to the next block instead of
        // finding this one again.
        at = stop + kEnd.size();
        DWORD size = 0;
        // With no output buffer the call reports the decoded size, which the second call then uses
        // as its capacity.
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        // The store makes its own copy, so der may go at the end of the pass. ADD_ALWAYS also
        // accepts a repeated certificate, which counts again in added.
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    if (added == 0) return {};
    return store;
}

// True when the server's certificate chains up to one of `roots` and is valid
// for `host` as a TLS server.
bool server_is_trusted(HINTERNET request, HCERTSTORE roots, const std::wstring& host) {
    // The query hands over a context that the caller must free, hence the immediate move into
    // leaf. It has to outlive the chain building below, which also reads leaf->hCertStore.
    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof raw;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw)
        return false;
    const Certificate leaf(raw);

    CERT_CHAIN_ENGINE_CONFIG engine_config{};
    engine_config.cbSize = sizeof engine_config;
    // An exclusive root store replaces the system's roots for this engine instead of adding to
    // them.
    engine_config.hExclusiveRoot = roots;
    HCERTCHAINENGINE engine_raw = nullptr;
    // Must not fall through on failure: a null engine handle means the default engine to
    // CertGetCertificateChain, and that one uses the system's roots.
    if (!CertCreateCertificateChainEngine(&engine_config, &engine_raw)) return false;
    const Engine engine(engine_raw);

    LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    // With AND, the chain must be good for every usage listed, here the single one for TLS
    // servers.
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
    PCCERT_CHAIN_CONTEXT chain_raw = nullptr;
    // The leaf's own store carries the intermediates the server sent.
    if (!CertGetCertificateChain(engine.get(), leaf.get(), nullptr, leaf->hCertStore, &chain_para,
                                 0, nullptr, &chain_raw))
        return false;
    const Chain chain(chain_raw);
    // Success above means that a chain was built, not that it is good. Expiry, a bad signature or
    // a root outside the given store show up as bits here, and a single one is enough to refuse.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) return false;

    // The chain so far says nothing about the host name; the SSL policy compares it with the names
    // in the certificate.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return false;
    // The call's return value tells whether the check could run; its verdict is in dwError.
    return status.dwError == 0;
}

// Sorts WinHTTP's error codes into the caller's categories. The certificate cases come from
// WinHTTP's own checks; a refusal by server_is_trusted is reported directly in https_get.
HttpsFailure failure_of(DWORD error) {
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT: return HttpsFailure::timeout;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR: return HttpsFailure::connection;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return HttpsFailure::certificate;
        case ERROR_NOT_ENOUGH_MEMORY: return HttpsFailure::setup;
        default: return HttpsFailure::transfer;
    }
}

// Milliseconds left before the deadline, at least 1 (0 would mean "no limit"
// to WinHTTP), or nothing once it has passed.
std::optional<int> remaining_ms(Clock::time_point deadline) {
    // The cast truncates, so 0.6 ms left becomes 0 and counts as passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(left, 0x7fffffff));
}

// WinHTTP has only per-phase limits; each phase gets what is left of the whole.
bool limit_phases(HINTERNET handle, Clock::time_point deadline) {
    // The four values are the resolve, connect, send and receive limits. With a 10 s limit and 4 s
    // gone, each becomes 6000. False covers both a passed deadline and a refused setting, and
    // callers report either as a timeout.
    const auto left = remaining_ms(deadline);
    return left && WinHttpSetTimeouts(handle, *left, *left, *left, *left);
}

}  // namespace

HttpsResult https_get(const HttpsRequest& request) {
    // An exception, such as a failed allocation, becomes a setup failure here; unwinding closes
    // the handles on the way out.
    try {
        const auto deadline = Clock::now() + request.time_limit;
        const Store roots = store_from_pem(request.root_certificates);
        if (!roots) return HttpsFailure::setup;

        const std::wstring agent = widen(request.user_agent);
        const std::wstring host = widen(request.host);
        const std::wstring path = widen(request.path);

        // The system's proxy settings, as a user would expect.
        const Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) return HttpsFailure::setup;
        if (!limit_phases(session.get(), deadline)) return HttpsFailure::timeout;

        const Internet connection(WinHttpConnect(session.get(), host.c_str(), request.port, 0));
        // The error code is read before the return destroys any handle, so closing them cannot
        // overwrite it.
        if (!connection) return failure_of(GetLastError());

        const Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
        if (!req) return failure_of(GetLastError());

        // These options have to be in place before the request is sent, since they govern the
        // handshake and the handling of the answer.
        DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
        // The root is ours to judge (below); every other check stays WinHTTP's.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects,
                              sizeof redirects) ||
            !WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled,
                              sizeof disabled) ||
            !WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security))
            return HttpsFailure::setup;
        if (!limit_phases(req.get(), deadline)) return HttpsFailure::timeout;

        if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return failure_of(GetLastError());
        // The TLS handshake takes place while sending, so this is the first point where the
        // server's certificate can be queried.
        if (!server_is_trusted(req.get(), roots.get(), host)) return HttpsFailure::certificate;
        if (!limit_phases(req.get(), deadline)) return HttpsFailure::timeout;
        if (!WinHttpReceiveResponse(req.get(), nullptr)) return failure_of(GetLastError());

        DWORD status = 0;
        DWORD status_size = sizeof status;
        // FLAG_NUMBER makes WinHTTP store the status as a DWORD instead of text.
        if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                                 WINHTTP_NO_HEADER_INDEX))
            return HttpsFailure::transfer;
        // As redirects are not followed, a 301 ends up here and fails like a 404.
        if (status < 200 || status > 299) return HttpsFailure::status;

        std::string body;
        char buffer[4096];
        for (;;) {
            // Renewed before each read, so a server that trickles its body cannot restart the full
            // time limit with every piece.
            if (!limit_phases(req.get(), deadline)) return HttpsFailure::timeout;
            DWORD got = 0;
            if (!WinHttpReadData(req.get(), buffer, sizeof buffer, &got))
                return failure_of(GetLastError());
            // A successful read of zero bytes marks the end of the response.
            if (got == 0) break;
            // Refused as it streams, never after holding an oversized body.
            if (got > request.body_limit - body.size()) return HttpsFailure::body_too_large;
            // The check above keeps body.size() within the limit, so its subtraction cannot wrap.
            // With a limit of 5000, a first read of 4096 leaves 904, and a following read of 905
            // is refused.
            body.append(buffer, got);
        }
        return body;
    } catch (...) {
        return HttpsFailure::setup;
    }
}

}  // namespace sorn::plugin::update
