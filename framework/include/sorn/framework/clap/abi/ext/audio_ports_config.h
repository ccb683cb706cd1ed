/*
 * Lets a plug-in offer ready-made port layouts: the host lists them with count and get, then
 * passes the chosen id, not the index, to select. A selection changes what the audio-ports
 * extension reports, so ports have to be scanned again afterwards.
 */
#pragma once
// "clap.audio-ports-config": whole port configurations the host may choose
// from while the plug-in is deactivated.

#include <cstdint>

#include "sorn/framework/clap/abi/ext/audio_ports.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    // The main input's channel count and port type below matter only when this is true;
    // has_main_output governs its pair likewise.
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
using clap_audio_ports_config_t = clap_audio_ports_config;

struct clap_plugin_audio_ports_config {
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index,
                clap_audio_ports_config_t* config);
    // Main thread, plug-in deactivated only.
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
};
using clap_plugin_audio_ports_config_t = clap_plugin_audio_ports_config;

struct clap_host_audio_ports_config {
    void (*rescan)(const clap_host_t* host);
};
using clap_host_audio_ports_config_t = clap_host_audio_ports_config;

}  // namespace sorn::framework::clap
