// Our own CLAP declarations must lay out every struct exactly as the
// reference headers do, and agree on every constant both define: a host and
// the plug-in share these bytes with no other check. The reference headers
// predate some of the extensions we declare; framework/src/clap/abi_layout.cpp
// checks those against the published layout in every build.
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/fixedpoint.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/plugin.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <clap/string-sizes.h>
#include <clap/version.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "sorn/framework/clap/abi/entry.h"
#include "sorn/framework/clap/abi/events.h"
#include "sorn/framework/clap/abi/ext/audio_ports.h"
#include "sorn/framework/clap/abi/ext/gui.h"
#include "sorn/framework/clap/abi/ext/latency.h"
#include "sorn/framework/clap/abi/ext/params.h"
#include "sorn/framework/clap/abi/ext/state.h"
#include "sorn/framework/clap/abi/ext/thread_check.h"
#include "sorn/framework/clap/abi/ext/timer_support.h"
#include "sorn/framework/clap/abi/factory.h"
#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"
#include "sorn/framework/clap/abi/process.h"
#include "sorn/framework/clap/abi/stream.h"

namespace ours = sorn::framework::clap;

// Compares the size and alignment of the struct in our namespace with its global namesake while
// compiling, so a mismatch stops the build before any test runs. The last assertion has no
// semicolon because the line that uses the macro supplies it. Equal size does not prove equal
// order: two swapped pointers leave both numbers unchanged, so each use is followed by SAME_FIELD
// lines for the members.
#define SAME_STRUCT(T)                                                  \
    static_assert(sizeof(ours::T) == sizeof(::T), #T ": size differs"); \
    static_assert(alignof(ours::T) == alignof(::T), #T ": alignment differs")

// Members are matched by name, then compared by offset and size. Types are not compared: a signed
// field against an unsigned one of the same width passes, and so do two function pointers with
// different signatures. A member has to be listed by hand to be covered; one added on our side
// alone shows up only if it changes the struct's size, its alignment or the place of a listed
// member.
#define SAME_FIELD(T, f)                                                                   \
    static_assert(offsetof(ours::T, f) == offsetof(::T, f), #T "." #f ": offset differs"); \
    static_assert(sizeof(ours::T::f) == sizeof(::T::f), #T "." #f ": size differs")

// Sizes of pointer members are compared on purpose.
// NOLINTBEGIN(bugprone-sizeof-expression)
SAME_STRUCT(clap_version);
// Three 32-bit numbers make 12 bytes with 4-byte alignment. Other structs embed this one by value
// at their start, so a change here would move the members behind it too.
SAME_FIELD(clap_version, major);
SAME_FIELD(clap_version, minor);
SAME_FIELD(clap_version, revision);

SAME_STRUCT(clap_plugin_entry);
// The member has the same name as its type. Qualified through the struct, the name finds the
// member, so this measures the embedded 12 bytes. With 8-byte pointers the next member then starts
// at 16, after 4 bytes of padding.
SAME_FIELD(clap_plugin_entry, clap_version);
SAME_FIELD(clap_plugin_entry, init);
SAME_FIELD(clap_plugin_entry, deinit);
SAME_FIELD(clap_plugin_entry, get_factory);

// A table made only of function pointers, where every member has the same size. Only the offsets
// (0, 8 and 16 with 8-byte pointers) can reveal a changed order, which would otherwise make the
// caller run the wrong function.
SAME_STRUCT(clap_plugin_factory);
SAME_FIELD(clap_plugin_factory, get_plugin_count);
SAME_FIELD(clap_plugin_factory, get_plugin_descriptor);
SAME_FIELD(clap_plugin_factory, create_plugin);

SAME_STRUCT(clap_plugin_descriptor);
// This is the embedded CLAP version struct, while the member called version further down is a
// pointer to the plug-in's own version text. With 8-byte pointers id lands at 16 and features, the
// last one, at 80.
SAME_FIELD(clap_plugin_descriptor, clap_version);
SAME_FIELD(clap_plugin_descriptor, id);
SAME_FIELD(clap_plugin_descriptor, name);
SAME_FIELD(clap_plugin_descriptor, vendor);
SAME_FIELD(clap_plugin_descriptor, url);
SAME_FIELD(clap_plugin_descriptor, manual_url);
SAME_FIELD(clap_plugin_descriptor, support_url);
SAME_FIELD(clap_plugin_descriptor, version);
SAME_FIELD(clap_plugin_descriptor, description);
SAME_FIELD(clap_plugin_descriptor, features);

// The host calls the plug-in through this table, so the order of the members is the contract. The
// twelve listed members are all pointers, which gives 96 bytes with 8-byte pointers.
SAME_STRUCT(clap_plugin);
SAME_FIELD(clap_plugin, desc);
SAME_FIELD(clap_plugin, plugin_data);
SAME_FIELD(clap_plugin, init);
SAME_FIELD(clap_plugin, destroy);
SAME_FIELD(clap_plugin, activate);
SAME_FIELD(clap_plugin, deactivate);
SAME_FIELD(clap_plugin, start_processing);
SAME_FIELD(clap_plugin, stop_processing);
SAME_FIELD(clap_plugin, reset);
SAME_FIELD(clap_plugin, process);
SAME_FIELD(clap_plugin, get_extension);
SAME_FIELD(clap_plugin, on_main_thread);

// Here the direction is reversed: the host fills the struct and the plug-in reads it and calls
// through it. A wrong offset on our side would make us jump to whatever the host stored at that
// place.
SAME_STRUCT(clap_host);
SAME_FIELD(clap_host, clap_version);
SAME_FIELD(clap_host, host_data);
SAME_FIELD(clap_host, name);
SAME_FIELD(clap_host, vendor);
SAME_FIELD(clap_host, url);
SAME_FIELD(clap_host, version);
SAME_FIELD(clap_host, get_extension);
SAME_FIELD(clap_host, request_restart);
SAME_FIELD(clap_host, request_process);
SAME_FIELD(clap_host, request_callback);

// The two stream structs have the same shape, a context pointer followed by one function pointer.
// Swapping the two would keep the size at 16 bytes with 8-byte pointers, and only the offset
// checks would notice.
SAME_STRUCT(clap_istream);
SAME_FIELD(clap_istream, ctx);
SAME_FIELD(clap_istream, read);
SAME_STRUCT(clap_ostream);
SAME_FIELD(clap_ostream, ctx);
SAME_FIELD(clap_ostream, write);

// Both sample pointers have the same size whatever they point to, so these checks fix their places
// but not the sample types behind them. With 8-byte pointers the offsets are 0, 8, 16, 20 and 24,
// and the size is 32.
SAME_STRUCT(clap_audio_buffer);
SAME_FIELD(clap_audio_buffer, data32);
SAME_FIELD(clap_audio_buffer, data64);
SAME_FIELD(clap_audio_buffer, channel_count);
SAME_FIELD(clap_audio_buffer, latency);
SAME_FIELD(clap_audio_buffer, constant_mask);

SAME_STRUCT(clap_process);
SAME_FIELD(clap_process, steady_time);
// A 32-bit count after the 64-bit steady_time, so it sits at 8 and ends at 12. With 8-byte
// pointers transport follows at 16, after 4 bytes of padding.
SAME_FIELD(clap_process, frames_count);
SAME_FIELD(clap_process, transport);
SAME_FIELD(clap_process, audio_inputs);
SAME_FIELD(clap_process, audio_outputs);
SAME_FIELD(clap_process, audio_inputs_count);
SAME_FIELD(clap_process, audio_outputs_count);
SAME_FIELD(clap_process, in_events);
SAME_FIELD(clap_process, out_events);

// The event structs below all begin with this header, and a receiver reads space_id and type from
// it before it knows which struct it holds. The offsets are 0, 4, 8, 10 and 12, which makes 16
// bytes without padding, so each event's own members start at 16.
SAME_STRUCT(clap_event_header);
SAME_FIELD(clap_event_header, size);
SAME_FIELD(clap_event_header, time);
SAME_FIELD(clap_event_header, space_id);
SAME_FIELD(clap_event_header, type);
SAME_FIELD(clap_event_header, flags);

SAME_STRUCT(clap_event_note);
SAME_FIELD(clap_event_note, header);
SAME_FIELD(clap_event_note, note_id);
SAME_FIELD(clap_event_note, port_index);
SAME_FIELD(clap_event_note, channel);
SAME_FIELD(clap_event_note, key);
// A double after three 16-bit members: key ends at 26, and where doubles are aligned to 8 bytes
// the velocity starts at 32. The gap comes from the compiler, so packing options around either
// declaration would show up here.
SAME_FIELD(clap_event_note, velocity);

SAME_STRUCT(clap_event_note_expression);
SAME_FIELD(clap_event_note_expression, header);
// This extra member comes before note_id and pushes it to 20, whereas in clap_event_note it is at
// 16. The two structs therefore cannot stand in for each other although they share most member
// names.
SAME_FIELD(clap_event_note_expression, expression_id);
SAME_FIELD(clap_event_note_expression, note_id);
SAME_FIELD(clap_event_note_expression, port_index);
SAME_FIELD(clap_event_note_expression, channel);
SAME_FIELD(clap_event_note_expression, key);
SAME_FIELD(clap_event_note_expression, value);

SAME_STRUCT(clap_event_param_value);
SAME_FIELD(clap_event_param_value, header);
SAME_FIELD(clap_event_param_value, param_id);
// A pointer between 32-bit members, so the layout depends on the pointer width. With 8-byte
// pointers it starts at 24, because param_id ends at 20, and note_id follows at 32.
SAME_FIELD(clap_event_param_value, cookie);
SAME_FIELD(clap_event_param_value, note_id);
SAME_FIELD(clap_event_param_value, port_index);
SAME_FIELD(clap_event_param_value, channel);
SAME_FIELD(clap_event_param_value, key);
SAME_FIELD(clap_event_param_value, value);

// Has the same shape as clap_event_param_value except that the last member is called amount. It is
// a separate declaration on both sides, so the checks above say nothing about it.
SAME_STRUCT(clap_event_param_mod);
SAME_FIELD(clap_event_param_mod, header);
SAME_FIELD(clap_event_param_mod, param_id);
SAME_FIELD(clap_event_param_mod, cookie);
SAME_FIELD(clap_event_param_mod, note_id);
SAME_FIELD(clap_event_param_mod, port_index);
SAME_FIELD(clap_event_param_mod, channel);
SAME_FIELD(clap_event_param_mod, key);
SAME_FIELD(clap_event_param_mod, amount);

// One struct serves both the begin and the end of a gesture; the type in the header tells them
// apart.
SAME_STRUCT(clap_event_param_gesture);
SAME_FIELD(clap_event_param_gesture, header);
SAME_FIELD(clap_event_param_gesture, param_id);

SAME_STRUCT(clap_event_transport);
SAME_FIELD(clap_event_transport, header);
// The transport's own flags, at offset 16 right behind the header, not the flags inside the header
// at 12. The CLAP_TRANSPORT_ constants compared further down are the bits for this member.
SAME_FIELD(clap_event_transport, flags);
// The positions in beats and seconds are 64-bit fixed-point integers, not doubles. Layout checks
// cannot tell those apart, as both take 8 bytes; the scale is covered by comparing the two FACTOR
// constants in the test below.
SAME_FIELD(clap_event_transport, song_pos_beats);
SAME_FIELD(clap_event_transport, song_pos_seconds);
SAME_FIELD(clap_event_transport, tempo);
SAME_FIELD(clap_event_transport, tempo_inc);
SAME_FIELD(clap_event_transport, loop_start_beats);
SAME_FIELD(clap_event_transport, loop_end_beats);
SAME_FIELD(clap_event_transport, loop_start_seconds);
SAME_FIELD(clap_event_transport, loop_end_seconds);
SAME_FIELD(clap_event_transport, bar_start);
SAME_FIELD(clap_event_transport, bar_number);
SAME_FIELD(clap_event_transport, tsig_num);
SAME_FIELD(clap_event_transport, tsig_denom);

SAME_STRUCT(clap_event_midi);
SAME_FIELD(clap_event_midi, header);
SAME_FIELD(clap_event_midi, port_index);
// An inline array, so its length is part of the layout. It takes 3 bytes from offset 18, and the
// end at 21 is rounded up to a struct size of 24. A fourth byte would end at 22 and still give 24,
// so only the size check on this member would catch it.
SAME_FIELD(clap_event_midi, data);

SAME_STRUCT(clap_event_midi_sysex);
SAME_FIELD(clap_event_midi_sysex, header);
SAME_FIELD(clap_event_midi_sysex, port_index);
// A pointer to the message bytes, which are not stored in the event itself. It is aligned like any
// pointer: with 8-byte pointers it starts at 24 although port_index ends at 18.
SAME_FIELD(clap_event_midi_sysex, buffer);
SAME_FIELD(clap_event_midi_sysex, size);

SAME_STRUCT(clap_event_midi2);
SAME_FIELD(clap_event_midi2, header);
SAME_FIELD(clap_event_midi2, port_index);
SAME_FIELD(clap_event_midi2, data);

SAME_STRUCT(clap_input_events);
SAME_FIELD(clap_input_events, ctx);
// A function pointer that returns the number of events, unlike the size in the event header, which
// is a plain 32-bit integer.
SAME_FIELD(clap_input_events, size);
SAME_FIELD(clap_input_events, get);
SAME_STRUCT(clap_output_events);
SAME_FIELD(clap_output_events, ctx);
SAME_FIELD(clap_output_events, try_push);

SAME_STRUCT(clap_audio_port_info);
SAME_FIELD(clap_audio_port_info, id);
// Stored inline with CLAP_NAME_SIZE characters, so a different constant would move everything
// behind it. With 256 characters from offset 4, flags follows at 260.
SAME_FIELD(clap_audio_port_info, name);
SAME_FIELD(clap_audio_port_info, flags);
SAME_FIELD(clap_audio_port_info, channel_count);
SAME_FIELD(clap_audio_port_info, port_type);
SAME_FIELD(clap_audio_port_info, in_place_pair);
SAME_STRUCT(clap_plugin_audio_ports);
SAME_FIELD(clap_plugin_audio_ports, count);
SAME_FIELD(clap_plugin_audio_ports, get);
SAME_STRUCT(clap_host_audio_ports);
SAME_FIELD(clap_host_audio_ports, is_rescan_flag_supported);
SAME_FIELD(clap_host_audio_ports, rescan);

SAME_STRUCT(clap_plugin_latency);
SAME_FIELD(clap_plugin_latency, get);
SAME_STRUCT(clap_host_latency);
SAME_FIELD(clap_host_latency, changed);

// The name and module texts are inline arrays too. With 8-byte pointers, name at 16 takes 256
// bytes, module at 272 takes 1024, and min_value therefore starts at 1296.
SAME_STRUCT(clap_param_info);
SAME_FIELD(clap_param_info, id);
SAME_FIELD(clap_param_info, flags);
SAME_FIELD(clap_param_info, cookie);
SAME_FIELD(clap_param_info, name);
SAME_FIELD(clap_param_info, module);
SAME_FIELD(clap_param_info, min_value);
SAME_FIELD(clap_param_info, max_value);
SAME_FIELD(clap_param_info, default_value);
SAME_STRUCT(clap_plugin_params);
SAME_FIELD(clap_plugin_params, count);
SAME_FIELD(clap_plugin_params, get_info);
SAME_FIELD(clap_plugin_params, get_value);
SAME_FIELD(clap_plugin_params, value_to_text);
SAME_FIELD(clap_plugin_params, text_to_value);
SAME_FIELD(clap_plugin_params, flush);
SAME_STRUCT(clap_host_params);
SAME_FIELD(clap_host_params, rescan);
SAME_FIELD(clap_host_params, clear);
SAME_FIELD(clap_host_params, request_flush);

SAME_STRUCT(clap_plugin_state);
SAME_FIELD(clap_plugin_state, save);
SAME_FIELD(clap_plugin_state, load);
SAME_STRUCT(clap_host_state);
SAME_FIELD(clap_host_state, mark_dirty);

SAME_STRUCT(clap_window);
SAME_FIELD(clap_window, api);
// This member and the next three share storage in an anonymous union, so all four have the same
// offset, 8 with 8-byte pointers. Declaring one of them outside the union would move an offset.
// The size of x11 follows the platform's unsigned long, so it may be smaller than its neighbours.
SAME_FIELD(clap_window, cocoa);
SAME_FIELD(clap_window, x11);
SAME_FIELD(clap_window, win32);
SAME_FIELD(clap_window, ptr);
SAME_STRUCT(clap_gui_resize_hints);
// Three bools in a row at 0, 1 and 2; the 32-bit ratio members then start at 4 after one byte of
// padding, for a size of 12.
SAME_FIELD(clap_gui_resize_hints, can_resize_horizontally);
SAME_FIELD(clap_gui_resize_hints, can_resize_vertically);
SAME_FIELD(clap_gui_resize_hints, preserve_aspect_ratio);
SAME_FIELD(clap_gui_resize_hints, aspect_ratio_width);
SAME_FIELD(clap_gui_resize_hints, aspect_ratio_height);
// The longest function table here. The host calls into it by position, so a function inserted
// anywhere but at the end would shift all later ones.
SAME_STRUCT(clap_plugin_gui);
SAME_FIELD(clap_plugin_gui, is_api_supported);
SAME_FIELD(clap_plugin_gui, get_preferred_api);
SAME_FIELD(clap_plugin_gui, create);
SAME_FIELD(clap_plugin_gui, destroy);
SAME_FIELD(clap_plugin_gui, set_scale);
SAME_FIELD(clap_plugin_gui, get_size);
SAME_FIELD(clap_plugin_gui, can_resize);
SAME_FIELD(clap_plugin_gui, get_resize_hints);
SAME_FIELD(clap_plugin_gui, adjust_size);
SAME_FIELD(clap_plugin_gui, set_size);
SAME_FIELD(clap_plugin_gui, set_parent);
SAME_FIELD(clap_plugin_gui, set_transient);
SAME_FIELD(clap_plugin_gui, suggest_title);
SAME_FIELD(clap_plugin_gui, show);
SAME_FIELD(clap_plugin_gui, hide);
SAME_STRUCT(clap_host_gui);
SAME_FIELD(clap_host_gui, resize_hints_changed);
SAME_FIELD(clap_host_gui, request_resize);
SAME_FIELD(clap_host_gui, request_show);
SAME_FIELD(clap_host_gui, request_hide);
SAME_FIELD(clap_host_gui, closed);

SAME_STRUCT(clap_plugin_timer_support);
SAME_FIELD(clap_plugin_timer_support, on_timer);
SAME_STRUCT(clap_host_timer_support);
SAME_FIELD(clap_host_timer_support, register_timer);
SAME_FIELD(clap_host_timer_support, unregister_timer);

// Only the host implements this extension, so there is no plug-in struct to compare.
SAME_STRUCT(clap_host_thread_check);
SAME_FIELD(clap_host_thread_check, is_main_thread);
SAME_FIELD(clap_host_thread_check, is_audio_thread);
// NOLINTEND(bugprone-sizeof-expression)

namespace {

// A mismatch in a constant is as fatal as one in a layout, but a runtime
// table names the culprit in the failure message.
struct NamedValue {
    // Points to a string literal made from the reference constant's name, so it stays valid
    // without being owned.
    const char* name;
    // Both values are widened to 64 bits so that signed and unsigned 32-bit constants keep their
    // real value. CLAP_INVALID_ID stays 4294967295 and would differ from a wrongly declared -1,
    // which a 32-bit comparison could treat as equal.
    std::int64_t ours;
    std::int64_t reference;
};

// Fills NamedValue by position: name, ours, reference. The casts bring integers and enumerators of
// unrelated enum types to one type. Nothing ties the two arguments together, so a row that pairs
// different constants still compiles and is reported under the reference name.
#define SAME_VALUE(ours_value, ref_value)                    \
    NamedValue {                                             \
#ref_value, static_cast < std::int64_t>(ours_value), \
            static_cast < std::int64_t>(ref_value)           \
    }

// Covers only the constants that have a row in the table, so a new constant needs a row here. The
// array takes its length from the rows, and no count has to be kept in step.
TEST(ClapAbi, numeric_constants_match_the_reference) {
    const NamedValue values[] = {
        SAME_VALUE(ours::CLAP_INVALID_ID, CLAP_INVALID_ID),
        SAME_VALUE(ours::CLAP_NAME_SIZE, CLAP_NAME_SIZE),
        SAME_VALUE(ours::CLAP_PATH_SIZE, CLAP_PATH_SIZE),
        SAME_VALUE(ours::CLAP_BEATTIME_FACTOR, CLAP_BEATTIME_FACTOR),
        SAME_VALUE(ours::CLAP_SECTIME_FACTOR, CLAP_SECTIME_FACTOR),
        SAME_VALUE(ours::CLAP_CORE_EVENT_SPACE_ID, CLAP_CORE_EVENT_SPACE_ID),
        SAME_VALUE(ours::CLAP_EVENT_IS_LIVE, CLAP_EVENT_IS_LIVE),
        SAME_VALUE(ours::CLAP_EVENT_DONT_RECORD, CLAP_EVENT_DONT_RECORD),
        SAME_VALUE(ours::CLAP_EVENT_NOTE_ON, CLAP_EVENT_NOTE_ON),
        SAME_VALUE(ours::CLAP_EVENT_NOTE_OFF, CLAP_EVENT_NOTE_OFF),
        SAME_VALUE(ours::CLAP_EVENT_NOTE_CHOKE, CLAP_EVENT_NOTE_CHOKE),
        SAME_VALUE(ours::CLAP_EVENT_NOTE_END, CLAP_EVENT_NOTE_END),
        SAME_VALUE(ours::CLAP_EVENT_NOTE_EXPRESSION, CLAP_EVENT_NOTE_EXPRESSION),
        SAME_VALUE(ours::CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE),
        SAME_VALUE(ours::CLAP_EVENT_PARAM_MOD, CLAP_EVENT_PARAM_MOD),
        SAME_VALUE(ours::CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_BEGIN),
        SAME_VALUE(ours::CLAP_EVENT_PARAM_GESTURE_END, CLAP_EVENT_PARAM_GESTURE_END),
        SAME_VALUE(ours::CLAP_EVENT_TRANSPORT, CLAP_EVENT_TRANSPORT),
        SAME_VALUE(ours::CLAP_EVENT_MIDI, CLAP_EVENT_MIDI),
        SAME_VALUE(ours::CLAP_EVENT_MIDI_SYSEX, CLAP_EVENT_MIDI_SYSEX),
        SAME_VALUE(ours::CLAP_EVENT_MIDI2, CLAP_EVENT_MIDI2),
        SAME_VALUE(ours::CLAP_NOTE_EXPRESSION_VOLUME, CLAP_NOTE_EXPRESSION_VOLUME),
        SAME_VALUE(ours::CLAP_NOTE_EXPRESSION_PRESSURE, CLAP_NOTE_EXPRESSION_PRESSURE),
        SAME_VALUE(ours::CLAP_TRANSPORT_HAS_TEMPO, CLAP_TRANSPORT_HAS_TEMPO),
        SAME_VALUE(ours::CLAP_TRANSPORT_HAS_BEATS_TIMELINE, CLAP_TRANSPORT_HAS_BEATS_TIMELINE),
        SAME_VALUE(ours::CLAP_TRANSPORT_HAS_SECONDS_TIMELINE, CLAP_TRANSPORT_HAS_SECONDS_TIMELINE),
        SAME_VALUE(ours::CLAP_TRANSPORT_HAS_TIME_SIGNATURE, CLAP_TRANSPORT_HAS_TIME_SIGNATURE),
        SAME_VALUE(ours::CLAP_TRANSPORT_IS_PLAYING, CLAP_TRANSPORT_IS_PLAYING),
        SAME_VALUE(ours::CLAP_TRANSPORT_IS_RECORDING, CLAP_TRANSPORT_IS_RECORDING),
        SAME_VALUE(ours::CLAP_TRANSPORT_IS_LOOP_ACTIVE, CLAP_TRANSPORT_IS_LOOP_ACTIVE),
        SAME_VALUE(ours::CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL, CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL),
        SAME_VALUE(ours::CLAP_PROCESS_ERROR, CLAP_PROCESS_ERROR),
        SAME_VALUE(ours::CLAP_PROCESS_CONTINUE, CLAP_PROCESS_CONTINUE),
        SAME_VALUE(ours::CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET),
        SAME_VALUE(ours::CLAP_PROCESS_TAIL, CLAP_PROCESS_TAIL),
        SAME_VALUE(ours::CLAP_PROCESS_SLEEP, CLAP_PROCESS_SLEEP),
        SAME_VALUE(ours::CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN),
        SAME_VALUE(ours::CLAP_AUDIO_PORT_SUPPORTS_64BITS, CLAP_AUDIO_PORT_SUPPORTS_64BITS),
        SAME_VALUE(ours::CLAP_AUDIO_PORT_PREFERS_64BITS, CLAP_AUDIO_PORT_PREFERS_64BITS),
        SAME_VALUE(ours::CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE,
                   CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_NAMES, CLAP_AUDIO_PORTS_RESCAN_NAMES),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_FLAGS, CLAP_AUDIO_PORTS_RESCAN_FLAGS),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT,
                   CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE, CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR,
                   CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR),
        SAME_VALUE(ours::CLAP_AUDIO_PORTS_RESCAN_LIST, CLAP_AUDIO_PORTS_RESCAN_LIST),
        SAME_VALUE(ours::CLAP_PARAM_IS_STEPPED, CLAP_PARAM_IS_STEPPED),
        SAME_VALUE(ours::CLAP_PARAM_IS_PERIODIC, CLAP_PARAM_IS_PERIODIC),
        SAME_VALUE(ours::CLAP_PARAM_IS_HIDDEN, CLAP_PARAM_IS_HIDDEN),
        SAME_VALUE(ours::CLAP_PARAM_IS_READONLY, CLAP_PARAM_IS_READONLY),
        SAME_VALUE(ours::CLAP_PARAM_IS_BYPASS, CLAP_PARAM_IS_BYPASS),
        SAME_VALUE(ours::CLAP_PARAM_IS_AUTOMATABLE, CLAP_PARAM_IS_AUTOMATABLE),
        SAME_VALUE(ours::CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID,
                   CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID),
        SAME_VALUE(ours::CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, CLAP_PARAM_IS_AUTOMATABLE_PER_KEY),
        SAME_VALUE(ours::CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL,
                   CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL),
        SAME_VALUE(ours::CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, CLAP_PARAM_IS_AUTOMATABLE_PER_PORT),
        SAME_VALUE(ours::CLAP_PARAM_IS_MODULATABLE, CLAP_PARAM_IS_MODULATABLE),
        SAME_VALUE(ours::CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID,
                   CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID),
        SAME_VALUE(ours::CLAP_PARAM_IS_MODULATABLE_PER_KEY, CLAP_PARAM_IS_MODULATABLE_PER_KEY),
        SAME_VALUE(ours::CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL,
                   CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL),
        SAME_VALUE(ours::CLAP_PARAM_IS_MODULATABLE_PER_PORT, CLAP_PARAM_IS_MODULATABLE_PER_PORT),
        SAME_VALUE(ours::CLAP_PARAM_REQUIRES_PROCESS, CLAP_PARAM_REQUIRES_PROCESS),
        SAME_VALUE(ours::CLAP_PARAM_RESCAN_VALUES, CLAP_PARAM_RESCAN_VALUES),
        SAME_VALUE(ours::CLAP_PARAM_RESCAN_TEXT, CLAP_PARAM_RESCAN_TEXT),
        SAME_VALUE(ours::CLAP_PARAM_RESCAN_INFO, CLAP_PARAM_RESCAN_INFO),
        SAME_VALUE(ours::CLAP_PARAM_RESCAN_ALL, CLAP_PARAM_RESCAN_ALL),
        SAME_VALUE(ours::CLAP_PARAM_CLEAR_ALL, CLAP_PARAM_CLEAR_ALL),
        SAME_VALUE(ours::CLAP_PARAM_CLEAR_AUTOMATIONS, CLAP_PARAM_CLEAR_AUTOMATIONS),
        SAME_VALUE(ours::CLAP_PARAM_CLEAR_MODULATIONS, CLAP_PARAM_CLEAR_MODULATIONS),
    };
    for (const auto& v : values) {
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists every
        // constant that differs.
        EXPECT_EQ(v.ours, v.reference) << v.name;
    }
}

// Factories and extensions are looked up by these texts, so one differing character would make a
// lookup find nothing instead of failing loudly.
TEST(ClapAbi, identifier_texts_match_the_reference) {
    // Views make the comparison go by content. Comparing the bare character pointers would compare
    // addresses, which can differ for equal texts.
    const std::pair<std::string_view, std::string_view> texts[] = {
        {ours::CLAP_PLUGIN_FACTORY_ID, CLAP_PLUGIN_FACTORY_ID},
        {ours::CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS},
        {ours::CLAP_PORT_MONO, CLAP_PORT_MONO},
        {ours::CLAP_PORT_STEREO, CLAP_PORT_STEREO},
        {ours::CLAP_EXT_GUI, CLAP_EXT_GUI},
        {ours::CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_WIN32},
        {ours::CLAP_WINDOW_API_COCOA, CLAP_WINDOW_API_COCOA},
        {ours::CLAP_WINDOW_API_X11, CLAP_WINDOW_API_X11},
        {ours::CLAP_WINDOW_API_WAYLAND, CLAP_WINDOW_API_WAYLAND},
        {ours::CLAP_EXT_LATENCY, CLAP_EXT_LATENCY},
        {ours::CLAP_EXT_PARAMS, CLAP_EXT_PARAMS},
        {ours::CLAP_EXT_STATE, CLAP_EXT_STATE},
        {ours::CLAP_EXT_THREAD_CHECK, CLAP_EXT_THREAD_CHECK},
        {ours::CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_TIMER_SUPPORT},
    };
    for (const auto& [mine, reference] : texts) {
        // A failure prints both texts, so the table needs no separate name column as the numeric
        // one does.
        EXPECT_EQ(mine, reference);
    }
}

// The version is the one constant allowed to differ, which is why it has no row in the numeric
// table. The revision is not compared at all.
TEST(ClapAbi, version_is_newer_and_compatible) {
    // We declare a later minor revision than the reference; the major must agree.
    EXPECT_EQ(ours::CLAP_VERSION.major, CLAP_VERSION_MAJOR);
    // An equal minor passes as well. If the reference headers move to a later minor than ours,
    // this fails and shows that our declarations have fallen behind.
    EXPECT_GE(ours::CLAP_VERSION.minor, CLAP_VERSION_MINOR);
    // Runs our own compatibility function on our own version, so the version we announce cannot be
    // one that we would refuse ourselves.
    EXPECT_TRUE(ours::clap_version_is_compatible(ours::CLAP_VERSION));
}

}  // namespace
