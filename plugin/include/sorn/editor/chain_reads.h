#pragma once
// How the editor reads a ChainSettings snapshot. Its choices come back as the
// plug-in's choice types, clamped as the parameters clamp an index: a code
// past the last variant reads as the first variant, which is also what the
// audio makes of it. Every reader of a snapshot's choices goes through here,
// so one value reads the same in every card and view.

#include <cstdint>

#include "sorn/dsp/chain_settings.h"
#include "sorn/plugin/params/choices.h"

namespace sorn::editor {

namespace chain_reads_detail {
template <class Choice>
constexpr Choice clamped(Choice raw) noexcept {
    return plugin::choice_from_index<Choice>(static_cast<std::uint32_t>(raw));
}
}  // namespace chain_reads_detail

constexpr dsp::Mode mode_of(const dsp::ChainSettings& s) noexcept {
    return chain_reads_detail::clamped(s.mode);
}
constexpr dsp::Law law_of(const dsp::ChainSettings& s) noexcept {
    return chain_reads_detail::clamped(s.law);
}
constexpr dsp::Detector detector_of(const dsp::EnvelopeSettings& e) noexcept {
    return chain_reads_detail::clamped(e.detector);
}
constexpr dsp::Detector detector_of(const dsp::ChainSettings& s) noexcept {
    return detector_of(s.envelope);
}
constexpr dsp::Topology topology_of(const dsp::ResidualSettings& r) noexcept {
    return chain_reads_detail::clamped(r.topology);
}
constexpr dsp::Topology topology_of(const dsp::ChainSettings& s) noexcept {
    return topology_of(s.residual);
}

constexpr bool residual_mode(const dsp::ChainSettings& s) noexcept {
    return mode_of(s) == dsp::Mode::Residual;
}

// threshold + width as the audio sees it, in 32 bits.
constexpr float ceiling_of(const dsp::ChainSettings& s) noexcept {
    return static_cast<float>(s.threshold + s.width);
}

}  // namespace sorn::editor
