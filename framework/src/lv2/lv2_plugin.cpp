/*
 * Runs one plug-in instance behind the LV2 calls. connect files the host's pointers by port range,
 * and run applies changed control values, reports the latency and passes the audio to
 * InstanceCore. The pointer arrays get their size from the PortMap at construction, so connecting
 * and running need no allocation for them.
 */
#include "lv2_plugin.h"

#include <bit>
#include <limits>

#include <lv2/atom/atom.h>

#include "features.h"
#include "sorn/framework/core/host_block.h"

namespace sorn::framework::lv2 {

namespace {

constexpr std::uint64_t kMagic = 0x534f524e4c563221;  // "SORNLV2!"

// What seen_ holds for a port not looked at yet: the bits of a NaN no host
// writes, so that the first look takes whatever value the port holds.
constexpr std::uint32_t kNeverSeen = 0x7fc0dead;

}  // namespace

// The order of the members matters: ports_ needs the parameter count of core_, and the arrays need
// ports_. layout_index is used unchecked, so the caller must pass a valid one.
Lv2Plugin::Lv2Plugin(const PluginDescription& description, std::size_t layout_index,
                     double sample_rate, const std::string& state_key,
                     const LV2_Feature* const* features)
    : magic_(kMagic),
      core_(description),
      ports_(port_map(core_.param_count(), description.layouts()[layout_index])),
      sample_rate_(static_cast<float>(sample_rate)),
      controls_(ports_.params, nullptr),
      seen_(ports_.params, kNeverSeen),
      inputs_(ports_.inputs, nullptr),
      outputs_(ports_.outputs, nullptr) {
    core_.select_layout(layout_index);
    map_ = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    // Without urid:map both ids stay 0 and ok() reports false.
    if (map_ != nullptr) {
        state_key_ = map_->map(map_->handle, state_key.c_str());
        string_type_ = map_->map(map_->handle, LV2_ATOM__String);
    }
}

Lv2Plugin::~Lv2Plugin() {
    core_.deactivate();
    magic_ = 0;
}

Lv2Plugin* Lv2Plugin::from_handle(void* handle) noexcept {
    auto* plugin = static_cast<Lv2Plugin*>(handle);
    // Null is refused first; any other pointer must be readable, as the check reads magic_ through
    // it.
    return plugin != nullptr && plugin->magic_ == kMagic ? plugin : nullptr;
}

std::optional<std::uint32_t> Lv2Plugin::port_of(const Param& param) const noexcept {
    const auto id = core_.param_id_of(param);
    if (!id) return std::nullopt;
    const auto index = core_.param_index(*id);
    if (!index) return std::nullopt;
    return static_cast<std::uint32_t>(*index);
}

void Lv2Plugin::connect(std::uint32_t port, void* data) noexcept {
    // With audio_in 11 and audio_out 13, port 12 lands in inputs_[1]. A number outside the ranges
    // is ignored.
    if (port < ports_.params) {
        controls_[port] = static_cast<const float*>(data);
    } else if (port == ports_.latency) {
        latency_ = static_cast<float*>(data);
    } else if (port >= ports_.audio_in && port < ports_.audio_out) {
        inputs_[port - ports_.audio_in] = static_cast<const float*>(data);
    } else if (port >= ports_.audio_out && port < ports_.count) {
        outputs_[port - ports_.audio_out] = static_cast<float*>(data);
    }
}

void Lv2Plugin::apply_control_ports() noexcept {
    for (std::uint32_t i = 0; i < ports_.params; ++i) {
        const float* port = controls_[i];
        if (port == nullptr) continue;
        const float value = *port;
        const auto bits = std::bit_cast<std::uint32_t>(value);
        // Comparing bits rather than floats lets a NaN equal itself, so it is not taken for a
        // change at every block.
        if (bits == seen_[i]) continue;
        // Noted before the restates test, so that a value skipped there is not examined again at
        // the next block.
        seen_[i] = bits;
        Param& param = *core_.param_entry(i).param;
        if (!restates(param, value)) {
            param.set_plain(plain_from_port(param, value));
        }
    }
}

void Lv2Plugin::activate() {
    // Values the host set before activating hold from the first sample, with
    // no glide from the defaults: the smoothers jump in activate.
    apply_control_ports();
    BufferConfig config;
    config.sample_rate = sample_rate_;
    if (core_.activate(config)) {
        core_.reset();
    }
}

void Lv2Plugin::deactivate() {
    core_.deactivate();
}

void Lv2Plugin::run(std::uint32_t frames) noexcept {
    apply_control_ports();
    if (latency_ != nullptr) {
        *latency_ = static_cast<float>(core_.description().latency_samples());
    }
    const HostChannels channels{inputs_.data(), inputs_.size(), outputs_.data(), outputs_.size()};
    // Starts without channels and gets them only when every output is usable. Otherwise process
    // still runs, with a channel count of 0.
    AudioBuffer buffer{nullptr, 0, frames};
    const std::size_t usable =
        prepare_host_block(channels, frames, NullOutputChannel::DropsTheBlock,
                           std::numeric_limits<std::size_t>::max());
    if (usable == outputs_.size()) {
        buffer.channels = outputs_.data();
        buffer.channel_count = usable;
    }
    core_.process(buffer);
}

}  // namespace sorn::framework::lv2
