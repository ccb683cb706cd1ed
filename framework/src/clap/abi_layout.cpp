// The extensions whose declarations no reference header on this machine can
// check: every size, member offset and extension id below is read off the
// published CLAP 1.2.2 headers for 64-bit targets. CLAP uses no `long`, so the
// numbers hold for LP64 (Linux) and LLP64 (Windows) alike; this file is part of
// every build of the wrapper, so a wrong field fails the build on both.
#include <cstddef>
#include <string_view>

#include "sorn/framework/clap/abi/ext/audio_ports_config.h"
#include "sorn/framework/clap/abi/ext/log.h"
#include "sorn/framework/clap/abi/ext/posix_fd_support.h"
#include "sorn/framework/clap/abi/ext/remote_controls.h"
#include "sorn/framework/clap/abi/ext/render.h"
#include "sorn/framework/clap/abi/ext/tail.h"
#include "sorn/framework/clap/abi/ext/track_info.h"

namespace sorn::framework::clap {
namespace {

// Pointer width decides most of the numbers: a function table takes 8 bytes per entry, and
// pointers inside records pull in padding. A 32-bit build is told so here, ahead of the offset
// failures it would also raise.
static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit targets");

// Compares text at compile time; plain == on two const char pointers would compare addresses.
// Extensions are looked up by their exact id, so a wrong character or a missing "/2" would leave
// one silently unavailable.
constexpr bool id_is(const char* ours, std::string_view published) {
    return std::string_view(ours) == published;
}

// audio-ports-config
static_assert(id_is(CLAP_EXT_AUDIO_PORTS_CONFIG, "clap.audio-ports-config"));
// The last member, a pointer at 296, ends at 304, already a multiple of 8, so there is no tail
// padding.
static_assert(sizeof(clap_audio_ports_config) == 304);
static_assert(offsetof(clap_audio_ports_config, id) == 0);
static_assert(offsetof(clap_audio_ports_config, name) == 4);
// Pins the name's length too: a 4-byte id plus 256 characters gives 260.
static_assert(offsetof(clap_audio_ports_config, input_port_count) == 260);
static_assert(offsetof(clap_audio_ports_config, output_port_count) == 264);
static_assert(offsetof(clap_audio_ports_config, has_main_input) == 268);
static_assert(offsetof(clap_audio_ports_config, main_input_channel_count) == 272);
// The channel count ends at 276, so 4 bytes of padding bring the pointer to its 8-byte boundary at
// 280. On the output side the count ends at 296 and needs none.
static_assert(offsetof(clap_audio_ports_config, main_input_port_type) == 280);
static_assert(offsetof(clap_audio_ports_config, has_main_output) == 288);
static_assert(offsetof(clap_audio_ports_config, main_output_channel_count) == 292);
static_assert(offsetof(clap_audio_ports_config, main_output_port_type) == 296);
static_assert(sizeof(clap_plugin_audio_ports_config) == 24);
static_assert(offsetof(clap_plugin_audio_ports_config, count) == 0);
static_assert(offsetof(clap_plugin_audio_ports_config, get) == 8);
static_assert(offsetof(clap_plugin_audio_ports_config, select) == 16);
static_assert(sizeof(clap_host_audio_ports_config) == 8);
static_assert(offsetof(clap_host_audio_ports_config, rescan) == 0);

// log
static_assert(id_is(CLAP_EXT_LOG, "clap.log"));
static_assert(sizeof(clap_log_severity) == 4);
// The severity crosses to the host as a bare number, so a shifted enumerator would still compile
// and merely label messages wrongly.
static_assert(CLAP_LOG_DEBUG == 0 && CLAP_LOG_INFO == 1 && CLAP_LOG_WARNING == 2 &&
              CLAP_LOG_ERROR == 3 && CLAP_LOG_FATAL == 4 && CLAP_LOG_HOST_MISBEHAVING == 5 &&
              CLAP_LOG_PLUGIN_MISBEHAVING == 6);
static_assert(sizeof(clap_host_log) == 8);
static_assert(offsetof(clap_host_log, log) == 0);

// posix-fd-support
static_assert(id_is(CLAP_EXT_POSIX_FD_SUPPORT, "clap.posix-fd-support"));
static_assert(sizeof(clap_posix_fd_flags_t) == 4);
// Separate bits, because flags are combined: reading and writing together are 3.
static_assert(CLAP_POSIX_FD_READ == 1 && CLAP_POSIX_FD_WRITE == 2 && CLAP_POSIX_FD_ERROR == 4);
static_assert(sizeof(clap_plugin_posix_fd_support) == 8);
static_assert(offsetof(clap_plugin_posix_fd_support, on_fd) == 0);
static_assert(sizeof(clap_host_posix_fd_support) == 24);
// Size alone can't catch swapped members: exchanging register_fd and modify_fd would still give 24
// bytes, but calls would reach the wrong host function.
static_assert(offsetof(clap_host_posix_fd_support, register_fd) == 0);
static_assert(offsetof(clap_host_posix_fd_support, modify_fd) == 8);
static_assert(offsetof(clap_host_posix_fd_support, unregister_fd) == 16);

// remote-controls
static_assert(id_is(CLAP_EXT_REMOTE_CONTROLS, "clap.remote-controls/2"));
static_assert(CLAP_REMOTE_CONTROLS_COUNT == 8);
// The flag at 548 ends at 549, and the record rounds up to its 4-byte alignment: 552.
static_assert(sizeof(clap_remote_controls_page) == 552);
static_assert(offsetof(clap_remote_controls_page, section_name) == 0);
static_assert(offsetof(clap_remote_controls_page, page_id) == 256);
static_assert(offsetof(clap_remote_controls_page, page_name) == 260);
static_assert(offsetof(clap_remote_controls_page, param_ids) == 516);
// 516 plus eight 4-byte ids gives 548, so this fails if the id type or the number of ids per page
// changes.
static_assert(offsetof(clap_remote_controls_page, is_for_preset) == 548);
static_assert(sizeof(clap_plugin_remote_controls) == 16);
static_assert(offsetof(clap_plugin_remote_controls, count) == 0);
static_assert(offsetof(clap_plugin_remote_controls, get) == 8);
static_assert(sizeof(clap_host_remote_controls) == 16);
static_assert(offsetof(clap_host_remote_controls, changed) == 0);
static_assert(offsetof(clap_host_remote_controls, suggest_page) == 8);

// render
static_assert(id_is(CLAP_EXT_RENDER, "clap.render"));
static_assert(sizeof(clap_plugin_render_mode) == 4);
static_assert(CLAP_RENDER_REALTIME == 0 && CLAP_RENDER_OFFLINE == 1);
static_assert(sizeof(clap_plugin_render) == 16);
static_assert(offsetof(clap_plugin_render, has_hard_realtime_requirement) == 0);
static_assert(offsetof(clap_plugin_render, set) == 8);

// tail
static_assert(id_is(CLAP_EXT_TAIL, "clap.tail"));
static_assert(sizeof(clap_plugin_tail) == 8);
static_assert(offsetof(clap_plugin_tail, get) == 0);
static_assert(sizeof(clap_host_tail) == 8);
static_assert(offsetof(clap_host_tail, changed) == 0);

// track-info
static_assert(id_is(CLAP_EXT_TRACK_INFO, "clap.track-info/1"));
// One bit per statement about the track, so they combine: name plus color is 3.
static_assert(CLAP_TRACK_INFO_HAS_TRACK_NAME == 1 && CLAP_TRACK_INFO_HAS_TRACK_COLOR == 2 &&
              CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL == 4 && CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK == 8 &&
              CLAP_TRACK_INFO_IS_FOR_BUS == 16 && CLAP_TRACK_INFO_IS_FOR_MASTER == 32);
static_assert(sizeof(clap_color_t) == 4);
static_assert(sizeof(clap_track_info) == 280);
static_assert(offsetof(clap_track_info, flags) == 0);
// A character array needs no alignment, so this offset shows the flags to be 8 bytes wide; 4-byte
// flags would put the name at 4.
static_assert(offsetof(clap_track_info, name) == 8);
static_assert(offsetof(clap_track_info, color) == 264);
static_assert(offsetof(clap_track_info, audio_channel_count) == 268);
// Color and channel count, 4 bytes each from 264, end exactly on the pointer's boundary.
static_assert(offsetof(clap_track_info, audio_port_type) == 272);
static_assert(sizeof(clap_plugin_track_info) == 8);
static_assert(offsetof(clap_plugin_track_info, changed) == 0);
static_assert(sizeof(clap_host_track_info) == 8);
static_assert(offsetof(clap_host_track_info, get) == 0);

}  // namespace
}  // namespace sorn::framework::clap
