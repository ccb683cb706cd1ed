#pragma once
// Small helpers for the DSP tests: settings close to the plug-in's defaults,
// dB conversion and bit-exact comparison.

#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "sorn/dsp/chain_settings.h"
#include "support/signals.h"

namespace sorn::test {

double db_to_gain(double db);

// Threshold −1.5 dB, buffer 1 dB, tanh, envelope on with peak hold, attack
// 3 ms, release 150 ms, hold 30 ms, periods 3, cutoffs 150/600 Hz, step 3 dB.
dsp::ChainSettings default_settings();

inline std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Every value of each choice, for tests that sweep them all.
inline constexpr std::array kLaws{dsp::Law::Tanh, dsp::Law::SoftKnee, dsp::Law::FirmKnee,
                                  dsp::Law::Smooth};
inline constexpr std::array kModes{dsp::Mode::Saturator, dsp::Mode::Residual};
inline constexpr std::array kDetectors{dsp::Detector::PeakHold, dsp::Detector::PerBand};
inline constexpr std::array kTopologies{dsp::Topology::Single, dsp::Topology::Series,
                                        dsp::Topology::Cascade};

// For failure messages and case names.
inline int code(auto choice) {
    return static_cast<int>(choice);
}

// Complex amplitude of y at `freq`, over samples [from, to) of a steady tone.
// The Hann window keeps the tone's negative-frequency image out of the sum.
std::complex<double> phasor(const std::vector<double>& y, double freq, double fs, std::size_t from,
                            std::size_t to);

// Measured complex gain of a filter driven by a unit sine (long enough to settle).
template <typename Filter>
std::complex<double> response(Filter&& step, double freq, double fs) {
    const auto frames = static_cast<std::size_t>(fs);  // 1 s
    const std::vector<double> x = test::sine(freq, fs, 1.0, frames);
    std::vector<double> y(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        y[n] = step(x[n]);
    }
    const std::size_t from = frames / 2;
    return phasor(y, freq, fs, from, frames) / phasor(x, freq, fs, from, frames);
}

}  // namespace sorn::test

namespace sorn::dsp {

// So that test listings and failures name a choice instead of dumping its byte.
inline void PrintTo(Mode m, std::ostream* os) {
    *os << (m == Mode::Saturator ? "Saturator" : "Residual");
}
inline void PrintTo(Topology t, std::ostream* os) {
    *os << (t == Topology::Single ? "Single" : t == Topology::Series ? "Series" : "Cascade");
}

}  // namespace sorn::dsp
