/*
 * Gives the plug-in one host function that takes a severity and a message, callable from any
 * thread.
 */
#pragma once
// "clap.log": the host's own log.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

using clap_log_severity = std::int32_t;
enum : std::int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    // These last two report a breach of the API rules, by the host or by the plug-in.
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

struct clap_host_log {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};
using clap_host_log_t = clap_host_log;

}  // namespace sorn::framework::clap
