#pragma once
// The record a CLAP library exports under the symbol name clap_entry.

#include "sorn/framework/clap/abi/core.h"

namespace sorn::framework::clap {

struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};
using clap_plugin_entry_t = clap_plugin_entry;

}  // namespace sorn::framework::clap
