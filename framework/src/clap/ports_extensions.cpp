// "clap.audio-ports" and "clap.audio-ports-config": one main input and one
// main output port, shaped by the selected layout; each layout is one
// configuration, its id its index.
#include "clap_plugin.h"
#include "text_field.h"

namespace sorn::framework::clap {

namespace {

// CLAP names only some channel arrangements. For other counts, 0 included, the type is null and
// the channel count alone describes the port.
const char* port_type(std::uint32_t channels) noexcept {
    switch (channels) {
        case 1: return CLAP_PORT_MONO;
        case 2: return CLAP_PORT_STEREO;
        default: return nullptr;
    }
}

// A side without channels has no port at all: a layout of 0 inputs and 2 outputs gives no input
// port and one output port.
std::uint32_t port_count(const clap_plugin_t* plugin, bool is_input) {
    const AudioLayout& layout = ClapPlugin::from(plugin).core().layout();
    return (is_input ? layout.main_inputs : layout.main_outputs) > 0 ? 1 : 0;
}

// As port_count is at most 1, only index 0 gets through, and only for a side that has channels.
bool port_get(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
              clap_audio_port_info_t* info) {
    if (info == nullptr || index >= port_count(plugin, is_input)) {
        return false;
    }
    const AudioLayout& layout = ClapPlugin::from(plugin).core().layout();
    const std::uint32_t channels = is_input ? layout.main_inputs : layout.main_outputs;
    *info = clap_audio_port_info_t{};
    // CLAP lets an input and an output port share an id, so both main ports can use 0, the id that
    // in_place_pair refers to below.
    info->id = 0;
    copy_text(is_input ? layout.input_name : layout.output_name, info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = channels;
    info->port_type = port_type(channels);
    // The processor works in place, so the host may hand it one buffer.
    info->in_place_pair = 0;
    return true;
}

constexpr clap_plugin_audio_ports_t kPorts{&port_count, &port_get};

std::uint32_t config_count(const clap_plugin_t* plugin) {
    return static_cast<std::uint32_t>(ClapPlugin::from(plugin).core().layouts().size());
}

// Describes a layout without selecting it, so the host can compare them all first; port_get
// follows the selected one only.
bool config_get(const clap_plugin_t* plugin, std::uint32_t index,
                clap_audio_ports_config_t* config) {
    const auto layouts = ClapPlugin::from(plugin).core().layouts();
    if (config == nullptr || index >= layouts.size()) {
        return false;
    }
    const AudioLayout& layout = layouts[index];
    *config = clap_audio_ports_config_t{};
    // config_select passes this id straight to select_layout as an index, so the order of
    // layouts() is part of what the host relies on.
    config->id = index;
    copy_text(layout.name, config->name);
    // The same rule as in port_count, so the counts announced here match the ports the host finds
    // after selecting this configuration.
    config->input_port_count = layout.main_inputs > 0 ? 1 : 0;
    config->output_port_count = layout.main_outputs > 0 ? 1 : 0;
    config->has_main_input = layout.main_inputs > 0;
    config->main_input_channel_count = layout.main_inputs;
    // For a layout without inputs this is null, as port_type gives no name for 0 channels.
    config->main_input_port_type = port_type(layout.main_inputs);
    config->has_main_output = layout.main_outputs > 0;
    config->main_output_channel_count = layout.main_outputs;
    config->main_output_port_type = port_type(layout.main_outputs);
    return true;
}

// Fails for an unknown id and while the instance is active, leaving the selected layout as it was;
// the host has to deactivate first. The port calls show the new layout at once, and the processor
// receives it with the next activate.
bool config_select(const clap_plugin_t* plugin, clap_id id) {
    ClapPlugin& self = ClapPlugin::from(plugin);
    self.check_main_thread("audio ports config select");
    return self.core().select_layout(id);
}

// Matched by position to the members of clap_plugin_audio_ports_config_t.
constexpr clap_plugin_audio_ports_config_t kConfigs{&config_count, &config_get, &config_select};

}  // namespace

const clap_plugin_audio_ports_t* audio_ports_extension() noexcept {
    return &kPorts;
}

const clap_plugin_audio_ports_config_t* audio_ports_config_extension() noexcept {
    return &kConfigs;
}

}  // namespace sorn::framework::clap
