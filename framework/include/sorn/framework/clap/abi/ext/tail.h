#pragma once
// "clap.tail": how long the plug-in keeps sounding after its input stops.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail {
    std::uint32_t (*get)(const clap_plugin_t* plugin);  // samples; UINT32_MAX: infinite
};
using clap_plugin_tail_t = clap_plugin_tail;

struct clap_host_tail {
    void (*changed)(const clap_host_t* host);
};
using clap_host_tail_t = clap_host_tail;

}  // namespace sorn::framework::clap
