/*
 * The id that register_timer writes ties the calls together: on_timer receives it and
 * unregister_timer takes it back.
 */
#pragma once
// "clap.timer-support": periodic main-thread callbacks from the host.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};
using clap_plugin_timer_support_t = clap_plugin_timer_support;

struct clap_host_timer_support {
    // The bool reports success, so the id comes back through the pointer. A period of 16 asks for
    // about 62 calls a second.
    bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};
using clap_host_timer_support_t = clap_host_timer_support;

}  // namespace sorn::framework::clap
