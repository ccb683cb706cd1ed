#include "sorn/dsp/saturator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorn::dsp {

namespace {

constexpr double kMinWidth = 1e-9;

}  // namespace

SaturatorCell SaturatorCell::asymmetric(double threshold, double width, Law law, double asymmetry) {
    const double a = std::max(width, kMinWidth);
    const double s = std::min(std::max(asymmetry, 0.0), 1.0);
    const double an = std::max((1.0 - 0.7 * s) * a, kMinWidth);
    return SaturatorCell{threshold, a, 1.0 / a, an, 1.0 / an, law};
}

SaturatorCell SaturatorCell::symmetric(double threshold, double width, Law law) {
    const double a = std::max(width, kMinWidth);
    return SaturatorCell{threshold, a, 1.0 / a, a, 1.0 / a, law};
}

double offset_follower_coefficient(double sample_rate) {
    return 1.0 - std::exp(-2.0 * std::numbers::pi * 10.0 / sample_rate);
}

double saturator_step(const SaturatorCell& cell, OffsetFollower& follower, double k,
                      double threshold, double x) {
    const double m = saturate(cell, x);
    const double a = cell.width;
    const double an = cell.negative_width;
    const double h = threshold + a;
    const double floor = threshold * 1e-7;
    double q = follower.q;
    if (an == a) {
        if (q == 0.0) {
            return m;
        }
        q = q + (0.0 - q) * k;
        if (q < floor) {
            q = 0.0;
        }
        follower.q = q;
        return std::clamp(m - q, -h, h);
    }
    double o = 0.0;
    const double ax = std::fabs(x);
    if (ax > threshold) {
        const double e = ax - threshold;
        o = 0.5 *
            std::max(a * saturation_law(cell.law, e / a) - an * saturation_law(cell.law, e / an),
                     0.0);
    }
    q = q + (o - q) * k;
    if (q < floor && o == 0.0) {
        q = 0.0;
    }
    follower.q = q;
    return std::clamp(m - q, -h, h);
}

}  // namespace sorn::dsp
