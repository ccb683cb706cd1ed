/*
 * Supplies the DSP tests with shared settings, a dB conversion and a windowed correlation at one
 * frequency.
 */
#include "dsp_helpers.h"

#include <cmath>
#include <numbers>

namespace sorn::test {

double db_to_gain(double db) {
    return std::pow(10.0, db / 20.0);
}

dsp::ChainSettings default_settings() {
    dsp::ChainSettings s;
    s.threshold = db_to_gain(-1.5);
    // Linear distance from the threshold to 1 dB above it: about 0.8414 * 1.1220 - 0.8414 =
    // 0.1027.
    s.width = s.threshold * db_to_gain(1.0) - s.threshold;
    s.asymmetry = 0.0;
    s.law = dsp::Law::Tanh;
    s.mode = dsp::Mode::Saturator;
    s.envelope_on = true;
    s.envelope = {0.003, 0.150, 0.030, 3.0, dsp::Detector::PeakHold};
    s.residual = {150.0, 600.0, db_to_gain(3.0), dsp::Topology::Single};
    return s;
}

std::complex<double> phasor(const std::vector<double>& y, double freq, double fs, std::size_t from,
                            std::size_t to) {
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const double len = static_cast<double>(to - from);
    for (std::size_t n = from; n < to; ++n) {
        const double w = 2.0 * std::numbers::pi * freq * static_cast<double>(n) / fs;
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / len);
        sum += hann * y[n] * std::complex<double>(std::cos(w), -std::sin(w));
        weight += hann;
    }
    // A real tone puts half its amplitude at the positive frequency, so the factor 2 gives a unit
    // sine magnitude 1. The range needs two samples or more: the first Hann weight is 0 and alone
    // would give 0/0.
    return 2.0 * sum / weight;
}

}  // namespace sorn::test
