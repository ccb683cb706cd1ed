/*
 * Designs second-order Butterworth low- and high-pass sections by the bilinear transform, for a
 * cutoff above 0 and below half the sample rate.
 */
#include "sorn/dsp/biquad.h"

#include <cmath>
#include <numbers>

namespace sorn::dsp {

Biquad Biquad::lowpass(double sample_rate, double cutoff) {
    const double k = std::tan(std::numbers::pi * cutoff / sample_rate);
    const double k2 = k * k;
    // Scales the leading denominator coefficient to 1; a cutoff at a quarter of the rate gives k =
    // 1, e about 0.293.
    const double e = 1.0 / (1.0 + std::numbers::sqrt2 * k + k2);
    Biquad q;
    q.b0 = k2 * e;
    q.b1 = 2.0 * k2 * e;
    q.b2 = k2 * e;
    q.a1 = 2.0 * (k2 - 1.0) * e;
    q.a2 = (1.0 - std::numbers::sqrt2 * k + k2) * e;
    return q;
}

Biquad Biquad::highpass(double sample_rate, double cutoff) {
    const double k = std::tan(std::numbers::pi * cutoff / sample_rate);
    const double k2 = k * k;
    const double e = 1.0 / (1.0 + std::numbers::sqrt2 * k + k2);
    Biquad q;
    q.b0 = e;
    q.b1 = -2.0 * e;
    q.b2 = e;
    // Same poles as lowpass at equal cutoff.
    q.a1 = 2.0 * (k2 - 1.0) * e;
    q.a2 = (1.0 - std::numbers::sqrt2 * k + k2) * e;
    return q;
}

}  // namespace sorn::dsp
