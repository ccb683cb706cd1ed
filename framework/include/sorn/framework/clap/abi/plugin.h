/*
 * An instance is a record of function pointers that each take the record itself, so an
 * implementation reaches its own object through plugin_data. Calls nest: init, activate and
 * start_processing come before process, and stop_processing, deactivate and destroy undo them in
 * reverse.
 */
#pragma once
// A CLAP plug-in instance and its descriptor.

#include <cstdint>

#include "sorn/framework/clap/abi/core.h"
#include "sorn/framework/clap/abi/process.h"

namespace sorn::framework::clap {

struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};
using clap_plugin_descriptor_t = clap_plugin_descriptor;

struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    // The two frame counts bound the blocks of later process calls until deactivate, so buffers
    // can be allocated here for max_frames_count.
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process_t* process);
    // The pointer is untyped: the caller casts it by id, so each id must return its own struct
    // type, or null when unsupported.
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};
using clap_plugin_t = clap_plugin;

}  // namespace sorn::framework::clap
