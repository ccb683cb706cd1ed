#pragma once
// The product's audio layouts as VST3 buses: one main input bus and one main
// output bus whose speaker arrangements follow the chosen layout. Pure
// functions of the layout list; no allocation; any thread.

#include <cstddef>
#include <optional>
#include <span>

#include "pluginterfaces/vst/vstspeaker.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::vst3 {

// 1 -> mono, 2 -> stereo, n -> the first n speakers; 0 -> empty.
[[nodiscard]] Steinberg::Vst::SpeakerArrangement arrangement_for(std::uint32_t channels) noexcept;

// Whether the product has a main input (output) bus at all: some layout uses it.
[[nodiscard]] bool has_input_bus(std::span<const AudioLayout> layouts) noexcept;
[[nodiscard]] bool has_output_bus(std::span<const AudioLayout> layouts) noexcept;

// The layout whose buses carry exactly these arrangements, or nothing.
[[nodiscard]] std::optional<std::size_t> match_layout(
    std::span<const AudioLayout> layouts,
    std::span<const Steinberg::Vst::SpeakerArrangement> inputs,
    std::span<const Steinberg::Vst::SpeakerArrangement> outputs) noexcept;

}  // namespace sorn::framework::vst3
