#pragma once
// The CLAP preset-discovery factory and the preset-load extension for one
// product: its factory presets (location "plugin", load key = the preset's
// name) and its users' preset folder (location "file", one preset per file).

#include "sorn/framework/clap/abi/ext/preset_load.h"
#include "sorn/framework/clap/abi/preset_discovery.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::clap {

// The factory for the product, made on first use; the description must live
// for the process. Thread-safe, as the factory's functions are.
const clap_preset_discovery_factory_t* preset_discovery_factory(
    const PluginDescription& description);

const clap_plugin_preset_load_t* preset_load_extension() noexcept;

}  // namespace sorn::framework::clap
