#pragma once
// The logger's process-wide state, shared by the logger and the capture seam.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/log/log_sink.h"

namespace sorn::framework::detail {

struct LoggerState {
    std::mutex mutex;
    std::unique_ptr<LogSink> sink;  // guarded by mutex; null until installed
    LogCapture* capture = nullptr;  // guarded by mutex; innermost capture
};

// Never destroyed, so that code logging from static destructors stays safe;
// its sink is closed when the library is unloaded.
LoggerState& logger_state();

// The level as an atomic byte, for the relaxed check in log_enabled.
extern std::atomic<std::uint8_t> current_level;

}  // namespace sorn::framework::detail
