#pragma once
// The framework's process-wide logger.
//
// Line format, fixed: "[LEVEL target] message", LEVEL one of TRACE, DEBUG,
// INFO, WARN, ERROR, e.g.
//   [ERROR sorn::framework] Failed to load state: Malformed length
// Each line is written whole (one write per line, newline appended) so that
// lines from different threads never interleave.
//
// Destination, read once from the environment by install_logger():
//   SORN_LOG unset         debugger output and standard error
//   SORN_LOG=stderr        standard error (any letter case)
//   SORN_LOG=windbg        debugger output (any letter case)
//   SORN_LOG=<other>       that file, appended to; when it cannot be opened,
//                          standard error, with a message saying so
// On systems without a debugger output (everything but Windows) "debugger
// output" means standard error, so "windbg" and the unset case both write to
// standard error, once.
//
// Level: SORN_LOG_LEVEL=trace|debug|info|warn|error (any letter case) sets the
// lowest level written; otherwise info in release builds (NDEBUG), trace in
// debug builds. An unknown value keeps the default and is reported.
//
// Threads: every function may be called from any thread. log_enabled is one
// relaxed atomic load. log_message formats, allocates and takes a mutex, so
// real-time code must not call it (the audio thread does not log at all).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

enum class LogLevel : std::uint8_t { trace, debug, info, warn, error };

// Target under which the framework logs its own lifecycle and state errors.
inline constexpr std::string_view kFrameworkLogTarget = "sorn::framework";

// Reads SORN_LOG and SORN_LOG_LEVEL and opens the destination, once per
// process: later and concurrent calls return at once, after the first has
// finished. Logging before this installs it implicitly.
void install_logger();
[[nodiscard]] bool logger_installed() noexcept;

// Whether a line at this level would be written; use it to skip formatting.
[[nodiscard]] bool log_enabled(LogLevel level) noexcept;

// Writes one line when the level is enabled. Allocates; takes a mutex.
void log_message(LogLevel level, std::string_view target, std::string_view message);

inline void log_trace(std::string_view target, std::string_view message) {
    if (log_enabled(LogLevel::trace)) log_message(LogLevel::trace, target, message);
}
inline void log_debug(std::string_view target, std::string_view message) {
    if (log_enabled(LogLevel::debug)) log_message(LogLevel::debug, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
    if (log_enabled(LogLevel::info)) log_message(LogLevel::info, target, message);
}
inline void log_warn(std::string_view target, std::string_view message) {
    if (log_enabled(LogLevel::warn)) log_message(LogLevel::warn, target, message);
}
inline void log_error(std::string_view target, std::string_view message) {
    if (log_enabled(LogLevel::error)) log_message(LogLevel::error, target, message);
}

// The lowest level written; changeable at run time (e.g. by a test).
[[nodiscard]] LogLevel log_level() noexcept;
void set_log_level(LogLevel level) noexcept;
// info when NDEBUG is defined, trace otherwise.
[[nodiscard]] LogLevel default_log_level() noexcept;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
[[nodiscard]] std::string_view level_name(LogLevel level) noexcept;
// "trace" ... "error" in any letter case; nullopt for anything else.
[[nodiscard]] std::optional<LogLevel> parse_log_level(std::string_view text) noexcept;
// One line in the format above, without the newline.
[[nodiscard]] std::string format_log_line(LogLevel level, std::string_view target,
                                          std::string_view message);

}  // namespace sorn::framework
