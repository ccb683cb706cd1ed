#pragma once
// Where the logger's lines go: parsing the SORN_LOG value and opening the
// destination. The logger holds one sink for the process; tests open their
// own to check destinations without touching the process-wide logger.
//
// Not thread-safe by itself: the logger serialises calls to write_line.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

enum class LogDestinationKind : std::uint8_t {
    debugger_and_standard_error,  // SORN_LOG unset
    standard_error,
    debugger,
    file,
};

struct LogDestination {
    LogDestinationKind kind = LogDestinationKind::debugger_and_standard_error;
    std::string path;  // file only, as given (UTF-8)

    bool operator==(const LogDestination&) const = default;
};

// nullopt means the variable is unset. An empty value names no file and is
// treated as standard error.
[[nodiscard]] LogDestination parse_log_destination(std::optional<std::string_view> value);

class LogSink {
public:
    virtual ~LogSink() = default;
    // One line without its newline; the sink appends it.
    virtual void write_line(std::string_view line) = 0;

    // Opens the destination. A file that cannot be opened falls back to
    // `standard_error`, after writing a message there that names the file.
    // Allocates; call it off the audio thread.
    static std::unique_ptr<LogSink> open(const LogDestination& destination,
                                         std::FILE* standard_error = stderr);
};

}  // namespace sorn::framework
