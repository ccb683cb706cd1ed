/*
 * Filters, formats and routes log lines. log_message checks the level, installs the logger on
 * first use, then takes the state mutex and gives the line to the innermost capture or, without
 * one, to the sink. install_logger reads the level and destination from the environment once. The
 * level is an atomic outside the mutex, so disabled lines are dropped without locking.
 */
#include "sorn/framework/log/logger.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

#include "environment.h"
#include "logger_state.h"

namespace sorn::framework {

namespace detail {

LoggerState& logger_state() {
    // Built in the library's own storage and never destroyed: code logging
    // from static destructors stays safe, and nothing is left on the heap when
    // a host unloads the library.
    alignas(LoggerState) static unsigned char storage[sizeof(LoggerState)];
    // The static is only a pointer, so no destructor is registered for the object it points to.
    // Its initialisation is thread-safe, so concurrent first callers get the same state.
    static LoggerState* const state = new (storage) LoggerState;
    return *state;
}

namespace {

// Closes the sink (and its file) when the library is unloaded or the process
// ends; lines logged after that are dropped.
struct SinkCloser {
    SinkCloser() { static_cast<void>(logger_state()); }
    SinkCloser(const SinkCloser&) = delete;
    SinkCloser& operator=(const SinkCloser&) = delete;
    ~SinkCloser() {
        LoggerState& state = logger_state();
        // Waits for a line that is being written, so the file is not closed in the middle of it.
        const std::lock_guard lock(state.mutex);
        state.sink.reset();
    }
};
const SinkCloser sink_closer;

}  // namespace

// Constant-initialised, so code logging from static constructors already sees the level. Keep it
// in step with default_log_level().
std::atomic<std::uint8_t> current_level{static_cast<std::uint8_t>(
#ifdef NDEBUG
    LogLevel::info
#else
    LogLevel::trace
#endif
    )};

}  // namespace detail

namespace {

std::once_flag install_once;
// Lets log_message skip call_once after setup. The release store pairs with the acquire loads, so
// a thread that reads true also sees the finished installation.
std::atomic<bool> installed{false};

char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

LogLevel default_log_level() noexcept {
#ifdef NDEBUG
    return LogLevel::info;
#else
    return LogLevel::trace;
#endif
}

std::string_view level_name(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::trace: return "TRACE";
        case LogLevel::debug: return "DEBUG";
        case LogLevel::info: return "INFO";
        case LogLevel::warn: return "WARN";
        case LogLevel::error: return "ERROR";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "ERROR";
}

// The whole text must match, ignoring ASCII case and without trimming: "Warn" gives warn, but
// "warning" and " warn" give nullopt.
std::optional<LogLevel> parse_log_level(std::string_view text) noexcept {
    static constexpr std::array<std::pair<std::string_view, LogLevel>, 5> kNames{{
        {"trace", LogLevel::trace},
        {"debug", LogLevel::debug},
        {"info", LogLevel::info},
        {"warn", LogLevel::warn},
        {"error", LogLevel::error},
    }};
    for (const auto& [name, level] : kNames) {
        // Equal sizes also keep text[i] in bounds in the loop below.
        if (name.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(text[i]) == name[i];
        if (same) return level;
    }
    return std::nullopt;
}

// For warn, target "host" and message "late" the result is "[WARN host] late", with no newline;
// the sinks add that.
std::string format_log_line(LogLevel level, std::string_view target, std::string_view message) {
    const std::string_view name = level_name(level);
    std::string line;
    line.reserve(name.size() + target.size() + message.size() + 3);
    line += '[';
    line += name;
    line += ' ';
    line += target;
    line += "] ";
    line += message;
    return line;
}

LogLevel log_level() noexcept {
    return static_cast<LogLevel>(detail::current_level.load(std::memory_order_relaxed));
}

void set_log_level(LogLevel level) noexcept {
    detail::current_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

// Relies on LogLevel values rising with severity. A line exactly at the current level passes.
bool log_enabled(LogLevel level) noexcept {
    return static_cast<std::uint8_t>(level) >=
           detail::current_level.load(std::memory_order_relaxed);
}

bool logger_installed() noexcept {
    return installed.load(std::memory_order_acquire);
}

void install_logger() {
    // Concurrent callers wait here until the first has finished. If the body throws, the next call
    // runs it again.
    std::call_once(install_once, [] {
        const std::optional<std::string> level_text =
            detail::environment_variable("SORN_LOG_LEVEL");
        // Plain pair instead of an optional: keeps GCC's uninitialised-use
        // analysis quiet.
        LogLevel level = default_log_level();
        // Stays false for an unset or unknown level, and the current level is then left alone, so
        // an earlier set_log_level survives.
        bool level_valid = false;
        if (level_text) {
            if (const std::optional<LogLevel> parsed = parse_log_level(*level_text)) {
                level = *parsed;
                level_valid = true;
            }
        }
        const std::optional<std::string> destination = detail::environment_variable("SORN_LOG");
        // Opened before the mutex is taken, so a slow file open does not block other threads. The
        // view points into destination, which outlives the call.
        std::unique_ptr<LogSink> sink = LogSink::open(parse_log_destination(
            destination ? std::optional<std::string_view>{*destination} : std::nullopt));

        detail::LoggerState& state = detail::logger_state();
        {
            const std::lock_guard lock(state.mutex);
            state.sink = std::move(sink);
            if (level_valid) {
                // A capture that is active now restores its saved level when
                // it ends: the configured level must survive that.
                LogCapture* outermost = state.capture;
                // Only the outermost capture holds the level from before all captures. Say the
                // level is info, A(trace) saves info and B(error) inside it saves trace. With
                // debug configured, A's saved level becomes debug: B ends and restores trace, then
                // A ends and restores debug.
                while (outermost != nullptr && outermost->previous_ != nullptr) {
                    outermost = outermost->previous_;
                }
                if (outermost != nullptr) {
                    outermost->saved_level_ = level;
                } else {
                    set_log_level(level);
                }
            }
        }
        // Must precede the warning below, or log_message would call install_logger again from
        // inside call_once and deadlock. The mutex is released by now because log_message locks it
        // too.
        installed.store(true, std::memory_order_release);

        if (level_text && !level_valid) {
            log_message(LogLevel::warn, kFrameworkLogTarget,
                        "Unknown SORN_LOG_LEVEL value \"" + *level_text +
                            "\" (expected trace, debug, info, warn or error); keeping " +
                            std::string(level_name(default_log_level())));
        }
    });
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
    // Tested before installing, so a filtered line does not trigger installation, and the level
    // from the environment applies only once install_logger has run.
    if (!log_enabled(level)) return;
    if (!installed.load(std::memory_order_acquire)) install_logger();

    detail::LoggerState& state = detail::logger_state();
    const std::lock_guard lock(state.mutex);
    // A capture takes the line instead of the sink, not as well as it. The mutex is not recursive,
    // so nothing called under it may log.
    if (state.capture != nullptr) {
        state.capture->append(level, target, message);
    } else if (state.sink) {
        state.sink->write_line(format_log_line(level, target, message));
    }
}

}  // namespace sorn::framework
