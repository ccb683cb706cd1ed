#include "sorn/plugin/update/update_check.h"

#include "sorn/plugin/update/https_client.h"
#include "sorn/plugin/update/root_certificates.h"
#include "sorn/plugin/update/update_cache.h"
#include "sorn/plugin/update/update_manifest.h"
#include "sorn/plugin/update/version.h"

#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace sorn::plugin::update {

namespace {

// Whole seconds since 1970, or nothing for a clock set before it.
std::optional<std::uint64_t> seconds_since_1970(std::chrono::system_clock::time_point t) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    if (seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

std::optional<std::string> ask_server(const CheckConfig& config) {
    HttpsRequest request;
    request.host = config.host;
    request.port = config.port;
    request.path = std::string(kManifestPath);
    request.user_agent = "Sorn/" + std::string(kRunningVersion);
    request.time_limit = config.time_limit;
    request.body_limit = kManifestBodyLimit;
    request.root_certificates = config.root_certificates;
    auto result = https_get(request);
    const auto* body = std::get_if<std::string>(&result);
    if (body == nullptr) return std::nullopt;
    auto manifest = parse_update_manifest(*body);
    if (!manifest) return std::nullopt;
    return std::move(manifest->version);
}

void name_this_thread() {
#ifdef _WIN32
    // SetThreadDescription exists from Windows 10 1607 on; look it up so the
    // library still loads on older systems.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto set = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription"))))
            set(GetCurrentThread(), L"sorn-update");
    }
#else
    pthread_setname_np(pthread_self(), "sorn-update");
#endif
}

// The check's thread is never joined, so the code it runs must stay mapped
// even if the host unloads the plug-in meanwhile: pin our own module for the
// rest of the process. Failure (e.g. in a statically linked test) is harmless.
void pin_this_module() {
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pin_this_module), &self);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pin_this_module), &info) != 0 &&
        info.dli_fname != nullptr) {
        // The handle is deliberately kept: with RTLD_NODELETE the library stays.
        (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
#endif
}

}  // namespace

CheckConfig production_config() {
    CheckConfig config;
    config.host = SORN_WEB_HOST;
    config.port = 443;
    config.root_certificates = std::string(builtin_root_certificates());
    config.time_limit = std::chrono::seconds(10);
    config.clock = [] { return std::chrono::system_clock::now(); };
    config.cache_file = default_cache_file();
    return config;
}

std::optional<std::string> run_update_check(const CheckConfig& config) {
    try {
        const auto now =
            seconds_since_1970(config.clock ? config.clock() : std::chrono::system_clock::now());
        if (!now) return std::nullopt;

        UpdateCache old;
        if (config.cache_file) old = read_update_cache(*config.cache_file);
        if (is_fresh(old, *now)) return old.latest;

        auto result = ask_server(config);
        if (!result) result = old.latest;

        if (config.cache_file)
            (void)write_update_cache(*config.cache_file, encode_update_cache(*now, result));
        return result;
    } catch (...) {
        // Out of memory or a library throwing: the check ends without result.
        return std::nullopt;
    }
}

UpdateNotifier::UpdateNotifier(CheckConfig config) : config_(std::move(config)) {}

bool UpdateNotifier::start() {
    if (started_.exchange(true, std::memory_order_acq_rel)) return false;
    try {
        pin_this_module();
        std::thread([this, config = config_]() {
            name_this_thread();
            if (auto latest = run_update_check(config)) store(*latest);
            if (config.on_finished) config.on_finished();
        }).detach();
    } catch (...) {
        // No thread could be started (or copied the configuration): no check
        // in this process, silently.
    }
    return true;
}

void UpdateNotifier::store(const std::string& latest) {
    const std::lock_guard lock(slot_mutex_);
    try {
        slot_ = latest;
    } catch (...) {
        slot_.reset();
        poisoned_ = true;
    }
}

std::optional<std::string> UpdateNotifier::newer_version(std::string_view running) const {
    try {
        std::optional<std::string> latest;
        {
            const std::lock_guard lock(slot_mutex_);
            if (poisoned_ || !slot_) return std::nullopt;
            latest = slot_;
        }
        if (!is_newer_version(*latest, running)) return std::nullopt;
        return latest;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace sorn::plugin::update
