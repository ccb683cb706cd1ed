/*
 * Translates between channel counts and speaker arrangements, and finds the layout that fits what
 * a host proposes. Whether a bus exists is decided over the whole layout list, and match_layout
 * relies on that to know how many arrangements to expect.
 */
#include "buses.h"

namespace sorn::framework::vst3 {

using Steinberg::Vst::SpeakerArrangement;

SpeakerArrangement arrangement_for(std::uint32_t channels) noexcept {
    switch (channels) {
        case 0: return Steinberg::Vst::SpeakerArr::kEmpty;
        case 1: return Steinberg::Vst::SpeakerArr::kMono;
        case 2: return Steinberg::Vst::SpeakerArr::kStereo;
        default:
            // Sets the lowest bits, one per channel: 6 channels give (1 << 6) - 1 = 63. Shifting a
            // 64-bit value by 64 is undefined, hence the separate case.
            return channels >= 64 ? ~SpeakerArrangement{0}
                                  : (SpeakerArrangement{1} << channels) - 1;
    }
}

bool has_input_bus(std::span<const AudioLayout> layouts) noexcept {
    for (const AudioLayout& layout : layouts) {
        if (layout.main_inputs > 0) {
            return true;
        }
    }
    return false;
}

bool has_output_bus(std::span<const AudioLayout> layouts) noexcept {
    for (const AudioLayout& layout : layouts) {
        if (layout.main_outputs > 0) {
            return true;
        }
    }
    return false;
}

std::optional<std::size_t> match_layout(std::span<const AudioLayout> layouts,
                                        std::span<const SpeakerArrangement> inputs,
                                        std::span<const SpeakerArrangement> outputs) noexcept {
    const std::size_t want_inputs = has_input_bus(layouts) ? 1 : 0;
    const std::size_t want_outputs = has_output_bus(layouts) ? 1 : 0;
    if (inputs.size() != want_inputs || outputs.size() != want_outputs) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        // A layout without inputs, in a list where another has them, still needs one input
        // arrangement, and it must be kEmpty. The first fitting layout wins.
        const bool in_ok = want_inputs == 0 || inputs[0] == arrangement_for(layouts[i].main_inputs);
        const bool out_ok =
            want_outputs == 0 || outputs[0] == arrangement_for(layouts[i].main_outputs);
        if (in_ok && out_ok) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace sorn::framework::vst3
