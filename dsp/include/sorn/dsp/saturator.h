#pragma once
// The saturator: an instantaneous curve that passes everything up to the
// threshold T bit for bit and maps the excess e = |x| − T through a law L into
// the room a above it, y = T + a·L(e/a), so the output never leaves T + a.
// Negative crests may get less room (a′ < a, "asymmetry"), which adds even
// harmonics and a DC offset; the saturator stage removes that offset with a
// 10 Hz follower and clamps the result to the ceiling.
//
// Everything here is plain values and free functions: no allocation, safe on
// any thread. The editor evaluates cells and laws to draw its curves.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sorn/dsp/chain_settings.h"

namespace sorn::dsp {

// The four laws: tanh, soft knee u/√(u²+1), firm knee u/(u⁴+1)^¼, smooth
// u·(1 − e^(−1/u)). L(0) = 0, slope 1 at 0, rising towards 1 and never above
// it. A value outside the enumeration acts as tanh.
inline double saturation_law(Law law, double u);

struct SaturatorCell {
    double threshold = 1.0;
    double width = 1e-9;           // a: room for positive crests
    double inverse_width = 1e9;    // 1/a
    double negative_width = 1e-9;  // a′: room for negative crests
    double inverse_negative_width = 1e9;
    Law law = Law::Tanh;

    // a = max(w, 1e-9); a′ = max((1 − 0.7·clamp(s, 0, 1))·a, 1e-9).
    static SaturatorCell asymmetric(double threshold, double width, Law law, double asymmetry);
    // a = a′ = max(w, 1e-9).
    static SaturatorCell symmetric(double threshold, double width, Law law);

    double ceiling() const { return threshold + width; }
    bool is_symmetric() const { return negative_width == width; }
};

// The instantaneous curve. Returns x itself when |x| <= threshold.
inline double saturate(const SaturatorCell& cell, double x);

// Per-channel state of the saturator stage: the DC offset the asymmetric curve
// adds, followed at 10 Hz. Starts and rests at exactly 0.
struct OffsetFollower {
    double q = 0.0;
};

// 1 − exp(−2π·10/fs): the follower's one-pole coefficient.
double offset_follower_coefficient(double sample_rate);

// One sample of the saturator stage for one channel: the curve, the offset
// follower (coefficient k) and the ceiling clamp. Under the threshold with the
// follower at 0 it returns x itself.
inline double saturator_step(const SaturatorCell& cell, OffsetFollower& follower, double k,
                             double threshold, double x);

// ---------------------------------------------------------------------------
// Per-sample functions, defined here so that the common case (under the
// threshold, follower at rest) inlines to one comparison in the caller.

inline double saturation_law(Law law, double u) {
    switch (law) {
        case Law::SoftKnee:
            // Past 1e150, u·u would overflow and give 0 (inf gives NaN);
            // the formula already returns exactly 1 long before that.
            if (u > 1e150) {
                return 1.0;
            }
            return u / std::sqrt(u * u + 1.0);
        case Law::FirmKnee: {
            // (u·u)² overflows past about 1e77; the formula is exactly 1 from
            // about 1e5 on.
            if (u > 1e76) {
                return 1.0;
            }
            const double u2 = u * u;
            return u / std::sqrt(std::sqrt(u2 * u2 + 1.0));
        }
        case Law::Smooth:
            if (u <= 0.0) {
                return 0.0;
            }
            // From 2^1022 on, 1/u is subnormal and the product can land just
            // above 1 (inf would give NaN); the true value rounds to 1 there.
            if (u >= 0x1p1022) {
                return 1.0;
            }
            {
                // The true value is below 1, but a math library whose expm1
                // is an ulp off for tiny arguments (MinGW's) lands the product
                // an ulp above 1 for huge u, which would break the ceiling.
                const double l = -u * std::expm1(-1.0 / u);
                return l > 1.0 ? 1.0 : l;
            }
        case Law::Tanh: break;
    }
    return std::tanh(u);
}

inline double saturate(const SaturatorCell& cell, double x) {
    const double t = cell.threshold;
    const double ax = std::fabs(x);
    if (t >= ax) {
        return x;
    }
    const double e = ax - t;
    if (x > 0.0 || cell.negative_width == cell.width) {
        const double u = e * cell.inverse_width;
        const double y = t + cell.width * saturation_law(cell.law, u);
        return x > 0.0 ? y : -y;
    }
    const double u = e * cell.inverse_negative_width;
    return -(t + cell.negative_width * saturation_law(cell.law, u));
}

inline double saturator_step(const SaturatorCell& cell, OffsetFollower& follower, double k,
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
