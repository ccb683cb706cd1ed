/*
 * The host asks whether the plug-in is bound to real time and selects a mode through set, whose
 * bool result lets the plug-in refuse it.
 */
#pragma once
// "clap.render": realtime or offline rendering.

#include <cstdint>

#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

using clap_plugin_render_mode = std::int32_t;
enum : std::int32_t {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

struct clap_plugin_render {
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};
using clap_plugin_render_t = clap_plugin_render;

}  // namespace sorn::framework::clap
