#pragma once
// The few facts the live views read from a ChainSettings snapshot, in one
// place so that the snapshot's encoding of its choices is known here alone.

#include <cstdint>

#include "sorn/dsp/chain_settings.h"

namespace sorn::editor::views {

inline bool residual_mode(const dsp::ChainSettings& s) {
    return s.mode == dsp::Mode::Residual;
}

inline dsp::Law law_of(const dsp::ChainSettings& s) {
    return s.law;
}

// threshold + width as the audio sees it, in 32 bits.
inline float ceiling_of(const dsp::ChainSettings& s) {
    return static_cast<float>(s.threshold + s.width);
}

}  // namespace sorn::editor::views
