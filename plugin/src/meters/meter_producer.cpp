#include "sorn/plugin/meters/meter_producer.h"

#include <cmath>
#include <limits>

#include "sorn/dsp/simd/lanes.h"

namespace sorn::plugin {

namespace {

namespace simd = dsp::simd;

// Narrowing keeps the order of values, so the narrowed extreme of a run is
// the extreme of its narrowed values, and equal floats other than the two
// zeros have the same bits: the out-of-order result is the in-order one
// unless it is a zero. Then it is the first zero met, the accumulated value
// counting first: nothing after it is smaller (or larger), nothing before it
// was a zero.
// `sample(i)` is the i-th value in order, narrowed.
template <class Sample>
float settle_zero_of(float result, float acc, std::size_t count, Sample sample) noexcept {
    if (result != 0.0f) {
        return result;
    }
    if (acc == 0.0f) {
        return acc;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float v = sample(i);
        if (v == 0.0f) {
            return v;
        }
    }
    return result;  // not reached: a zero result came from a sample
}

float settle_zero(float result, float acc, const double* samples, std::size_t count) noexcept {
    return settle_zero_of(result, acc, count,
                          [&](std::size_t i) { return static_cast<float>(samples[i]); });
}

// One slice's extremes into the accumulators, four samples per lane step.
void fold_slice(const float* x, std::size_t n, simd::F32x4& lo, simd::F32x4& hi) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const simd::F32x4 v = simd::load_unaligned(x + i);
        lo = simd::min(v, lo);
        hi = simd::max(v, hi);
    }
    for (; i < n; ++i) {
        const simd::F32x4 v = simd::splat(x[i]);  // every lane: min_ss would keep the others
        lo = simd::min(v, lo);
        hi = simd::max(v, hi);
    }
}

}  // namespace

void MeterProducer::fold_extremes(const double* samples, std::size_t count, float& lo,
                                  float& hi) noexcept {
    simd::F64x2 lo0 = simd::splat(static_cast<double>(lo));
    simd::F64x2 hi0 = simd::splat(static_cast<double>(hi));
    simd::F64x2 lo1 = lo0;
    simd::F64x2 hi1 = hi0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const simd::F64x2 a = simd::load_unaligned(samples + i);
        const simd::F64x2 b = simd::load_unaligned(samples + i + 2);
        lo0 = simd::min(a, lo0);
        hi0 = simd::max(a, hi0);
        lo1 = simd::min(b, lo1);
        hi1 = simd::max(b, hi1);
    }
    for (; i < count; ++i) {
        const simd::F64x2 a = simd::splat(samples[i]);
        lo0 = simd::min(a, lo0);
        hi0 = simd::max(a, hi0);
    }
    settle({simd::min(lo1, lo0), simd::max(hi1, hi0)}, samples, count, lo, hi);
}

void MeterProducer::settle(Extremes folded, const double* samples, std::size_t count, float& lo,
                           float& hi) noexcept {
    const simd::F64x2 l = folded.lo;
    const simd::F64x2 h = folded.hi;
    const double low = simd::lowest(l);
    const double high = simd::highest(h);
    lo = settle_zero(static_cast<float>(low), lo, samples, count);
    hi = settle_zero(static_cast<float>(high), hi, samples, count);
}

void MeterProducer::settle_scaled(HostExtremes folded, double scale, const double* samples,
                                  std::size_t count, float& lo, float& hi) noexcept {
    if (!(scale > 0.0) || !(scale < std::numeric_limits<double>::infinity())) {
        fold_extremes(samples, count, lo, hi);
        return;
    }
    // The scaled extremes, as the block path computes each sample: the
    // product of the widened sample and the scale, then narrowed. An empty or
    // all-NaN run leaves infinities that change nothing.
    const float low = static_cast<float>(scale * static_cast<double>(simd::lowest(folded.lo)));
    const float high = static_cast<float>(scale * static_cast<double>(simd::highest(folded.hi)));
    lo = settle_zero(low < lo ? low : lo, lo, samples, count);
    hi = settle_zero(high > hi ? high : hi, hi, samples, count);
}

void MeterProducer::settle_planar_input(simd::F32x4 lo_lanes, simd::F32x4 hi_lanes, double scale,
                                        const float* left, const float* right, std::size_t frames,
                                        float& lo, float& hi) noexcept {
    // The driven samples in frame order, as the chain computes them.
    const auto driven = [&](std::size_t k) {
        const float* const slice = (k & 1) != 0 ? right : left;
        return static_cast<float>(scale * static_cast<double>(slice[k >> 1]));
    };
    const std::size_t count = 2 * frames;
    if (!(scale > 0.0) || !(scale < std::numeric_limits<double>::infinity())) {
        for (std::size_t k = 0; k < count; ++k) {
            const float v = driven(k);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        return;
    }
    const float low = static_cast<float>(scale * static_cast<double>(simd::lowest(lo_lanes)));
    const float high = static_cast<float>(scale * static_cast<double>(simd::highest(hi_lanes)));
    lo = settle_zero_of(low < lo ? low : lo, lo, count, driven);
    hi = settle_zero_of(high > hi ? high : hi, hi, count, driven);
}

void MeterProducer::settle_planar_output(simd::F64x2 lo_lanes, simd::F64x2 hi_lanes,
                                         const double* left, const double* right,
                                         std::size_t frames, float& lo, float& hi) noexcept {
    const auto output = [&](std::size_t k) {
        const double* const slice = (k & 1) != 0 ? right : left;
        return static_cast<float>(slice[k >> 1]);
    };
    const float low = static_cast<float>(simd::lowest(lo_lanes));
    const float high = static_cast<float>(simd::highest(hi_lanes));
    lo = settle_zero_of(low < lo ? low : lo, lo, 2 * frames, output);
    hi = settle_zero_of(high > hi ? high : hi, hi, 2 * frames, output);
}

void MeterProducer::fold_scaled(const float* left, const float* right, std::size_t frames,
                                double scale, const double* samples, float& lo,
                                float& hi) noexcept {
    const std::size_t count = right != nullptr ? 2 * frames : frames;
    HostExtremes folded = host_extremes();
    fold_slice(left, frames, folded.lo, folded.hi);
    if (right != nullptr) {
        fold_slice(right, frames, folded.lo, folded.hi);
    }
    settle_scaled(folded, scale, samples, count, lo, hi);
}

}  // namespace sorn::plugin
