#pragma once
// The plug-in factory, the only factory a Sorn library offers.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    // null when index is out of range
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                             std::uint32_t index);
    // null when plugin_id is not one of ours
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory* factory,
                                          const clap_host_t* host, const char* plugin_id);
};
using clap_plugin_factory_t = clap_plugin_factory;

}  // namespace sorn::framework::clap
