#pragma once
// Small helpers for the DSP tests: settings close to the plug-in's defaults,
// dB conversion and bit-exact comparison.

#include <bit>
#include <cstdint>

#include "sorn/dsp/chain_settings.h"

namespace sorn::test {

double db_to_gain(double db);

// Threshold −1.5 dB, buffer 1 dB, tanh, envelope on with peak hold, attack
// 3 ms, release 150 ms, hold 30 ms, periods 3, cutoffs 150/600 Hz, step 3 dB.
dsp::ChainSettings default_settings();

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

}  // namespace sorn::test
