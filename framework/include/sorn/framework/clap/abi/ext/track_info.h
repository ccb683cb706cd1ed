/*
 * The plug-in pulls this data: changed carries none, so the plug-in answers it by calling get with
 * a struct of its own for the host to fill.
 */
#pragma once
// "clap.track-info/1": what the host tells about the track the plug-in is on.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";

enum : std::uint64_t {
    CLAP_TRACK_INFO_HAS_TRACK_NAME = 1u << 0,
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1u << 1,
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1u << 2,
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1u << 3,
    CLAP_TRACK_INFO_IS_FOR_BUS = 1u << 4,
    CLAP_TRACK_INFO_IS_FOR_MASTER = 1u << 5,
};

struct clap_track_info {
    // Tells which fields below hold data. With flags 5 (1 | 4) the name and the audio channel
    // fields are filled, but color is not to be read.
    std::uint64_t flags;
    char name[CLAP_NAME_SIZE];
    clap_color_t color;
    std::int32_t audio_channel_count;
    const char* audio_port_type;
};
using clap_track_info_t = clap_track_info;

struct clap_plugin_track_info {
    void (*changed)(const clap_plugin_t* plugin);
};
using clap_plugin_track_info_t = clap_plugin_track_info;

struct clap_host_track_info {
    bool (*get)(const clap_host_t* host, clap_track_info_t* info);
};
using clap_host_track_info_t = clap_host_track_info;

}  // namespace sorn::framework::clap
