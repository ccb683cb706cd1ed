#pragma once
// The one function that turns the parameters into the limiter chain's
// settings: used by the processor once per block and by the editor once per
// frame. Reads the current (possibly modulated) values; allocates nothing, so
// the audio thread may call it.

#include "sorn/dsp/chain_settings.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

[[nodiscard]] dsp::ChainSettings chain_settings(const ParameterSet& params) noexcept;

// 10^(db / 20).
[[nodiscard]] double db_to_gain(double db) noexcept;

}  // namespace sorn::plugin
