// The small extensions: latency, tail, render mode, track info and remote
// control pages.
#include <algorithm>
#include <string>

#include "clap_plugin.h"
#include "text_field.h"

namespace sorn::framework::clap {

namespace {

std::uint32_t latency_get(const clap_plugin_t* plugin) {
    return ClapPlugin::from(plugin).core().description().latency_samples();
}
constexpr clap_plugin_latency_t kLatency{&latency_get};

std::uint32_t tail_get(const clap_plugin_t* plugin) {
    return ClapPlugin::from(plugin).core().description().tail_samples();
}
constexpr clap_plugin_tail_t kTail{&tail_get};

// The processor behaves the same in realtime and offline rendering.
bool render_has_hard_realtime_requirement(const clap_plugin_t*) {
    return false;
}
bool render_set(const clap_plugin_t*, clap_plugin_render_mode mode) {
    return mode == CLAP_RENDER_REALTIME || mode == CLAP_RENDER_OFFLINE;
}
constexpr clap_plugin_render_t kRender{&render_has_hard_realtime_requirement, &render_set};

// Nothing of the processing depends on the track; the host is answered so
// that it need not guess.
void track_info_changed(const clap_plugin_t*) {}
constexpr clap_plugin_track_info_t kTrackInfo{&track_info_changed};

// Pages of eight parameters in the product's order, for hardware controllers.
std::uint32_t remote_count(const clap_plugin_t* plugin) {
    const std::size_t params = ClapPlugin::from(plugin).core().param_count();
    return static_cast<std::uint32_t>((params + CLAP_REMOTE_CONTROLS_COUNT - 1) /
                                      CLAP_REMOTE_CONTROLS_COUNT);
}

bool remote_get(const clap_plugin_t* plugin, std::uint32_t page_index,
                clap_remote_controls_page_t* page) {
    if (page == nullptr || page_index >= remote_count(plugin)) {
        return false;
    }
    InstanceCore& core = ClapPlugin::from(plugin).core();
    *page = clap_remote_controls_page_t{};
    copy_text(core.description().identity().name, page->section_name);
    page->page_id = page_index;
    copy_text("Parameters " + std::to_string(page_index + 1), page->page_name);
    const std::size_t first = std::size_t{page_index} * CLAP_REMOTE_CONTROLS_COUNT;
    for (std::uint32_t slot = 0; slot < CLAP_REMOTE_CONTROLS_COUNT; ++slot) {
        const std::size_t index = first + slot;
        page->param_ids[slot] = index < core.param_count() ? core.param_id(index) : CLAP_INVALID_ID;
    }
    page->is_for_preset = false;
    return true;
}
constexpr clap_plugin_remote_controls_t kRemoteControls{&remote_count, &remote_get};

}  // namespace

const clap_plugin_latency_t* latency_extension() noexcept {
    return &kLatency;
}
const clap_plugin_tail_t* tail_extension() noexcept {
    return &kTail;
}
const clap_plugin_render_t* render_extension() noexcept {
    return &kRender;
}
const clap_plugin_track_info_t* track_info_extension() noexcept {
    return &kTrackInfo;
}
const clap_plugin_remote_controls_t* remote_controls_extension() noexcept {
    return &kRemoteControls;
}

}  // namespace sorn::framework::clap
