#pragma once
// One CLAP process call: audio buffers, events and the block's length.

#include <cstdint>

#include "sorn/framework/clap/abi/events.h"

namespace sorn::framework::clap {

struct clap_audio_buffer {
    // One of data32 / data64 is set, with channel_count slices.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;  // bit i: channel i holds one value throughout
};
using clap_audio_buffer_t = clap_audio_buffer;

using clap_process_status = std::int32_t;
enum : std::int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

struct clap_process {
    std::int64_t steady_time;  // -1 when unknown
    std::uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};
using clap_process_t = clap_process;

}  // namespace sorn::framework::clap
