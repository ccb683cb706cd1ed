#pragma once
// "clap.preset-load/2": the host asks the plug-in to load a preset that the
// preset-discovery factory described, by its location and load key.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// The last draft's id, which the stable interface answers to unchanged.
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load {
    // [main-thread]
    bool (*from_location)(const clap_plugin_t* plugin, std::uint32_t location_kind,
                          const char* location, const char* load_key);
};
using clap_plugin_preset_load_t = clap_plugin_preset_load;

struct clap_host_preset_load {
    // [main-thread]
    void (*on_error)(const clap_host_t* host, std::uint32_t location_kind, const char* location,
                     const char* load_key, std::int32_t os_error, const char* msg);
    void (*loaded)(const clap_host_t* host, std::uint32_t location_kind, const char* location,
                   const char* load_key);
};
using clap_host_preset_load_t = clap_host_preset_load;

}  // namespace sorn::framework::clap
