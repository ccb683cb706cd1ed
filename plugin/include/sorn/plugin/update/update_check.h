#pragma once
// The once-a-day check for a newer published version, and the process-wide
// notifier that runs it on a thread of its own.
//
// Production code reaches this only through start_update_check() and
// newer_version() (update_notifier.h), which always use the built-in roots,
// the maker's host and the user's cache file. The configuration below exists
// so that tests can run the same check against a local server and a test
// certificate authority.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::plugin::update {

struct CheckConfig {
    std::string host;
    std::uint16_t port = 443;
    std::string root_certificates;  // PEM
    std::chrono::milliseconds time_limit{10000};
    std::function<std::chrono::system_clock::time_point()> clock;
    std::optional<std::filesystem::path> cache_file;  // nothing: no cache
    // Called on the check's thread as its very last action (tests wait on it).
    std::function<void()> on_finished;
};

// The configuration start_update_check() uses: SORN_WEB_HOST on port 443, the
// built-in roots, 10 s, the system clock, the user's cache file.
CheckConfig production_config();

// Runs the check once, blocking: consults the cache, asks the server only when
// the cache is a day old or missing, rewrites the cache after asking, and
// returns the latest published version known (newer or not). Never throws;
// every failure only narrows the result.
std::optional<std::string> run_update_check(const CheckConfig& config);

// The latest-version slot and the start-once flag. The check's thread writes
// the slot once; the editor's thread reads it every frame. The object must
// outlive the check's thread: the process-wide one is never destroyed.
class UpdateNotifier {
public:
    explicit UpdateNotifier(CheckConfig config);
    UpdateNotifier(const UpdateNotifier&) = delete;
    UpdateNotifier& operator=(const UpdateNotifier&) = delete;

    // The first call starts the "sorn-update" thread (detached, never joined)
    // and returns true; every later call, from any thread, returns false at once.
    bool start();

    // The latest known version when it is newer than `running`; nothing until
    // the check has stored a result. Holds the slot's mutex only to copy the text.
    std::optional<std::string> newer_version(std::string_view running) const;

    // Stores a result into the slot (the check's thread).
    void store(const std::string& latest);

private:
    CheckConfig config_;
    std::atomic<bool> started_{false};
    mutable std::mutex slot_mutex_;
    std::optional<std::string> slot_;
    // Set when storing failed half-way; the slot then counts as empty.
    bool poisoned_ = false;
};

}  // namespace sorn::plugin::update
