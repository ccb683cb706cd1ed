/*
 * Turns a destination setting into a sink that writes whole lines. parse_log_destination maps the
 * text to a kind, and LogSink::open builds the matching sink, falling back to standard error when
 * a file cannot be opened. The sinks do no locking of their own; log_message calls them with the
 * logger's mutex held.
 */
#include "sorn/framework/log/log_sink.h"

#include <cerrno>
#include <cstring>

#include "environment.h"
#include "sorn/framework/log/logger.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace sorn::framework {

namespace {

// Folds ASCII letters of text only, so lower_word must already be lowercase: "StdErr" matches
// "stderr".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i]) return false;
    }
    return true;
}

// One fwrite per line keeps lines whole even if another library writes to
// the same stream.
void write_whole_line(std::FILE* stream, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushed after each line, so that a later crash of the process does not lose lines still in
    // the stdio buffer.
    std::fflush(stream);
}

// Borrows the stream and does not close it, so the stream must outlive the sink.
class StreamSink final : public LogSink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void write_line(std::string_view line) override { write_whole_line(stream_, line); }

private:
    std::FILE* stream_;
};

// Owns the file, which must not be null. Copying is deleted because two owners would close it
// twice.
class FileSink final : public LogSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    ~FileSink() override { std::fclose(file_); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write_line(std::string_view line) override { write_whole_line(file_, line); }

private:
    std::FILE* file_;
};

#ifdef _WIN32
class DebuggerSink final : public LogSink {
public:
    // Also writes to a stream when given one (the unset-variable case).
    explicit DebuggerSink(std::FILE* also) : also_(also) {}
    void write_line(std::string_view line) override {
        std::string text(line);
        text += '\n';
        // The newline is part of the text because OutputDebugStringW adds none. The stream below
        // gets the bare line, since write_whole_line appends its own.
        OutputDebugStringW(detail::widen(text).c_str());
        if (also_ != nullptr) write_whole_line(also_, line);
    }

private:
    std::FILE* also_;
};
#endif

// Append mode creates a missing file and keeps existing content; binary mode stops Windows from
// turning '\n' into "\r\n".
std::FILE* open_for_append(const std::string& path) {
#ifdef _WIN32
    return _wfopen(detail::widen(path).c_str(), L"ab");
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace

// Unset and empty differ: nullopt selects debugger and standard error, while an empty string
// selects standard error alone. A value that is no keyword becomes a file path with its case kept.
LogDestination parse_log_destination(std::optional<std::string_view> value) {
    if (!value) return {LogDestinationKind::debugger_and_standard_error, {}};
    if (value->empty() || equals_ignoring_case(*value, "stderr")) {
        return {LogDestinationKind::standard_error, {}};
    }
    if (equals_ignoring_case(*value, "windbg")) return {LogDestinationKind::debugger, {}};
    return {LogDestinationKind::file, std::string(*value)};
}

std::unique_ptr<LogSink> LogSink::open(const LogDestination& destination,
                                       std::FILE* standard_error) {
    switch (destination.kind) {
        // The branches differ on Windows only.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        case LogDestinationKind::standard_error:
            return std::make_unique<StreamSink>(standard_error);
        case LogDestinationKind::debugger:
#ifdef _WIN32
            return std::make_unique<DebuggerSink>(nullptr);
#else
            return std::make_unique<StreamSink>(standard_error);
#endif
        case LogDestinationKind::debugger_and_standard_error:
#ifdef _WIN32
            return std::make_unique<DebuggerSink>(standard_error);
#else
            return std::make_unique<StreamSink>(standard_error);
#endif
        case LogDestinationKind::file: break;
    }
    if (std::FILE* file = open_for_append(destination.path)) {
        return std::make_unique<FileSink>(file);
    }
    // Saved first, because building the message below may overwrite errno.
    const int error = errno;
    // Written straight to the stream: install_logger calls open inside its call_once, so going
    // through log_message would re-enter that and deadlock.
    write_whole_line(
        standard_error,
        format_log_line(LogLevel::warn, kFrameworkLogTarget,
                        "Could not open the log file \"" + destination.path + "\" (" +
                            std::strerror(error) + "); logging to standard error instead"));
    return std::make_unique<StreamSink>(standard_error);
}

}  // namespace sorn::framework
