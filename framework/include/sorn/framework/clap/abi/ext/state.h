/*
 * The host starts each save or load and supplies the stream; mark_dirty goes from plug-in to host
 * and carries no data.
 */
#pragma once
// "clap.state": saving and loading the plug-in's state through host streams.

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"
#include "sorn/framework/clap/abi/stream.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    // One write may take fewer bytes than offered, so saving must loop.
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};
using clap_plugin_state_t = clap_plugin_state;

struct clap_host_state {
    void (*mark_dirty)(const clap_host_t* host);
};
using clap_host_state_t = clap_host_state;

}  // namespace sorn::framework::clap
