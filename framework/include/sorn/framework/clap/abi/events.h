/*
 * Lays out events as plain C structs that each begin with clap_event_header, so a list can hand
 * out header pointers and the receiver casts to the full struct once the header tells which it is.
 * Input is read by index through size and get; output leaves through try_push. Member order and
 * widths form the binary interface with the host, so changing one breaks that cast on the other
 * side.
 */
#pragma once
// CLAP events: the common header, the core event types and the host's
// input and output event lists. Events are sorted by time within a block;
// time is a sample offset from the start of the block.

#include <cstdint>

#include "sorn/framework/clap/abi/core.h"

namespace sorn::framework::clap {

// Check space_id before type: type numbers have a meaning only within their space.
struct clap_event_header {
    std::uint32_t size;  // of the whole event, header included
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};
using clap_event_header_t = clap_event_header;

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : std::uint32_t {
    CLAP_EVENT_IS_LIVE = 1u << 0,
    CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// Values of the header's type in the core space. The first four share clap_event_note, and the two
// gesture types share clap_event_param_gesture.
enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// A -1 in note_id, port_index, channel or key is a wildcard: a note-off with key 60 and -1
// elsewhere ends key 60 whatever its port or channel.
struct clap_event_note {
    clap_event_header_t header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double velocity;
};
using clap_event_note_t = clap_event_note;

using clap_note_expression = std::int32_t;
// Units differ: volume is a linear gain, so 1 leaves the level alone; pan runs from 0 to 1 with
// 0.5 as centre; tuning is in semitones.
enum : std::int32_t {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};

struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
using clap_event_note_expression_t = clap_event_note_expression;

// note_id, port_index, channel and key are -1 for a global (not per-note) event.
struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info, or null, in which case param_id has to be
    // looked up.
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};
using clap_event_param_value_t = clap_event_param_value;

struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double amount;  // in the parameter's CLAP value units
};
using clap_event_param_mod_t = clap_event_param_mod;

struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
};
using clap_event_param_gesture_t = clap_event_param_gesture;

enum : std::uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

// Check the matching HAS flag before using the tempo, a timeline or the time signature. Positions
// are fixed-point, scaled by 2^31, so 1.5 beats is stored as 3221225472.
struct clap_event_transport {
    clap_event_header_t header;
    std::uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    // Tempo change per sample, in force until the next transport event.
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};
using clap_event_transport_t = clap_event_transport;

struct clap_event_midi {
    clap_event_header_t header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};
using clap_event_midi_t = clap_event_midi;

// The bytes behind buffer are borrowed, so a receiver that needs them after the process or
// try_push call must copy them. The header's size does not count them.
struct clap_event_midi_sysex {
    clap_event_header_t header;
    std::uint16_t port_index;
    const std::uint8_t* buffer;
    std::uint32_t size;
};
using clap_event_midi_sysex_t = clap_event_midi_sysex;

struct clap_event_midi2 {
    clap_event_header_t header;
    std::uint16_t port_index;
    std::uint32_t data[4];
};
using clap_event_midi2_t = clap_event_midi2;

struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header_t* (*get)(const clap_input_events* list, std::uint32_t index);
};
using clap_input_events_t = clap_input_events;

// Events have to be pushed in order of time.
struct clap_output_events {
    void* ctx;
    // false: the event could not be queued.
    bool (*try_push)(const clap_output_events* list, const clap_event_header_t* event);
};
using clap_output_events_t = clap_output_events;

}  // namespace sorn::framework::clap
