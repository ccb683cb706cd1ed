/*
 * Describes audio ports through two function tables: the host walks the plug-in's ports by count
 * and get, separately for inputs and outputs, and the plug-in calls rescan on the host's table
 * when that description changes.
 */
#pragma once
// "clap.audio-ports": the plug-in's audio ports as the host sees them.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : std::uint32_t {
    // The main port has to be the one at index 0.
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    // Ports with this flag must all run at one sample size, either 32 or 64 bits.
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;  // may be null
    // Id of the opposite-direction port that may share its buffer with this one.
    clap_id in_place_pair;  // CLAP_INVALID_ID when none
};
using clap_audio_port_info_t = clap_audio_port_info;

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

// Names may change at any time; the other changes need the plug-in deactivated.
enum : std::uint32_t {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5,
};

struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host_t* host, std::uint32_t flag);
    void (*rescan)(const clap_host_t* host, std::uint32_t flags);
};
using clap_host_audio_ports_t = clap_host_audio_ports;

}  // namespace sorn::framework::clap
