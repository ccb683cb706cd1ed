/*
 * Builds SaturatorCell values from a threshold and a width, and derives a one-pole coefficient
 * from the sample rate.
 */
#include "sorn/dsp/saturator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorn::dsp {

namespace {

// Floor for widths, since both factories divide by them.
constexpr double kMinWidth = 1e-9;

}  // namespace

SaturatorCell SaturatorCell::asymmetric(double threshold, double width, Law law, double asymmetry) {
    const double a = std::max(width, kMinWidth);
    const double s = std::min(std::max(asymmetry, 0.0), 1.0);
    // At asymmetry 1 only 0.3 of the width remains; width 2 at asymmetry 0.5 gives 1.3.
    const double an = std::max((1.0 - 0.7 * s) * a, kMinWidth);
    return SaturatorCell{threshold, a, 1.0 / a, an, 1.0 / an, law};
}

SaturatorCell SaturatorCell::symmetric(double threshold, double width, Law law) {
    const double a = std::max(width, kMinWidth);
    return SaturatorCell{threshold, a, 1.0 / a, a, 1.0 / a, law};
}

// A 10 Hz corner; at 48 kHz the result is about 0.0013.
double offset_follower_coefficient(double sample_rate) {
    return 1.0 - std::exp(-2.0 * std::numbers::pi * 10.0 / sample_rate);
}

}  // namespace sorn::dsp
