#pragma once
// Test seam: while a LogCapture is alive, every line logged in the process
// goes to it instead of the logger's destination, and the level is set to
// the capture's (trace by default, so trace lines are seen in release builds
// too). Captures nest: the innermost one receives; destroying it restores the
// previous capture and level.
//
// Any thread may log while a capture is alive; lines() may be called from
// any thread too. Meant for tests; nothing in the product creates one.

#include <string>
#include <string_view>
#include <vector>

#include "sorn/framework/log/logger.h"

namespace sorn::framework {

struct CapturedLine {
    LogLevel level;
    std::string target;
    std::string message;

    bool operator==(const CapturedLine&) const = default;
};

class LogCapture {
public:
    explicit LogCapture(LogLevel level = LogLevel::trace);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<CapturedLine> records() const;
    // The same lines as the logger would write them: "[ERROR target] message".
    [[nodiscard]] std::vector<std::string> lines() const;
    // Whether some captured line has exactly this message (any level, target).
    [[nodiscard]] bool contains(std::string_view message) const;
    void clear();

private:
    friend void log_message(LogLevel, std::string_view, std::string_view);
    friend void install_logger();
    void append(LogLevel level, std::string_view target, std::string_view message);

    LogLevel saved_level_;
    LogCapture* previous_;
    std::vector<CapturedLine> records_;  // guarded by the logger's mutex
};

}  // namespace sorn::framework
