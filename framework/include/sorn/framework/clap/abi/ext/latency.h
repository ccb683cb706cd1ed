/*
 * The host pulls the delay through get and the plug-in announces a new one through changed.
 * Latency may change only during activation, so an active plug-in requests a restart first.
 */
#pragma once
// "clap.latency": the plug-in's latency in samples.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin_t* plugin);
};
using clap_plugin_latency_t = clap_plugin_latency;

struct clap_host_latency {
    void (*changed)(const clap_host_t* host);
};
using clap_host_latency_t = clap_host_latency;

}  // namespace sorn::framework::clap
