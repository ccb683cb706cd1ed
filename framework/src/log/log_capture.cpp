/*
 * Diverts log lines into memory for as long as a LogCapture lives. Captures form a stack linked
 * through previous_, and log_message hands each line to the innermost one only. The destructor
 * puts back previous_ and the saved level unconditionally, so captures must end in reverse order
 * of creation.
 */
#include "sorn/framework/log/log_capture.h"

#include <algorithm>
#include <mutex>

#include "logger_state.h"

namespace sorn::framework {

LogCapture::LogCapture(LogLevel level) : saved_level_(LogLevel::info), previous_(nullptr) {
    detail::LoggerState& state = detail::logger_state();
    const std::lock_guard lock(state.mutex);
    previous_ = state.capture;
    saved_level_ = log_level();
    state.capture = this;
    set_log_level(level);
}

LogCapture::~LogCapture() {
    detail::LoggerState& state = detail::logger_state();
    const std::lock_guard lock(state.mutex);
    state.capture = previous_;
    set_log_level(saved_level_);
}

// Takes no lock itself: log_message calls it with the state mutex held, and locking that again
// would deadlock.
void LogCapture::append(LogLevel level, std::string_view target, std::string_view message) {
    records_.push_back(CapturedLine{level, std::string(target), std::string(message)});
}

std::vector<CapturedLine> LogCapture::records() const {
    const std::lock_guard lock(detail::logger_state().mutex);
    return records_;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    // Iterates over the copy that records() made under the lock, so formatting runs unlocked.
    for (const CapturedLine& record : records()) {
        out.push_back(format_log_line(record.level, record.target, record.message));
    }
    return out;
}

bool LogCapture::contains(std::string_view message) const {
    const std::lock_guard lock(detail::logger_state().mutex);
    return std::any_of(records_.begin(), records_.end(),
                       [&](const CapturedLine& record) { return record.message == message; });
}

void LogCapture::clear() {
    const std::lock_guard lock(detail::logger_state().mutex);
    records_.clear();
}

}  // namespace sorn::framework
