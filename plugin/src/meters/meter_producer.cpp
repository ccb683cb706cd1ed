#include "sorn/plugin/meters/meter_producer.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace sorn::plugin {

namespace {

#if defined(__SSE2__)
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

// min_ps(v, acc) is v < acc ? v : acc and max_ps likewise: a NaN in v leaves
// acc as it was, so no lane ever holds a NaN.
float lowest(__m128 v) noexcept {
    v = _mm_min_ps(_mm_movehl_ps(v, v), v);
    return _mm_cvtss_f32(_mm_min_ss(_mm_shuffle_ps(v, v, 1), v));
}
float highest(__m128 v) noexcept {
    v = _mm_max_ps(_mm_movehl_ps(v, v), v);
    return _mm_cvtss_f32(_mm_max_ss(_mm_shuffle_ps(v, v, 1), v));
}

// One slice's extremes into the accumulators, four samples per lane step.
void fold_slice(const float* x, std::size_t n, __m128& lo, __m128& hi) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        lo = _mm_min_ps(v, lo);
        hi = _mm_max_ps(v, hi);
    }
    for (; i < n; ++i) {
        const __m128 v = _mm_set1_ps(x[i]);  // every lane: min_ss would keep the others
        lo = _mm_min_ps(v, lo);
        hi = _mm_max_ps(v, hi);
    }
}
#endif

}  // namespace

void MeterProducer::fold_extremes(const double* samples, std::size_t count, float& lo,
                                  float& hi) noexcept {
#if defined(__SSE2__)
    __m128d lo0 = _mm_set1_pd(static_cast<double>(lo));
    __m128d hi0 = _mm_set1_pd(static_cast<double>(hi));
    __m128d lo1 = lo0;
    __m128d hi1 = hi0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d a = _mm_loadu_pd(samples + i);
        const __m128d b = _mm_loadu_pd(samples + i + 2);
        lo0 = _mm_min_pd(a, lo0);
        hi0 = _mm_max_pd(a, hi0);
        lo1 = _mm_min_pd(b, lo1);
        hi1 = _mm_max_pd(b, hi1);
    }
    for (; i < count; ++i) {
        const __m128d a = _mm_set1_pd(samples[i]);
        lo0 = _mm_min_pd(a, lo0);
        hi0 = _mm_max_pd(a, hi0);
    }
    settle({_mm_min_pd(lo1, lo0), _mm_max_pd(hi1, hi0)}, samples, count, lo, hi);
#else
    for (std::size_t i = 0; i < count; ++i) {
        lower(lo, samples[i]);
        raise(hi, samples[i]);
    }
#endif
}

#if defined(__SSE2__)
void MeterProducer::settle(Extremes folded, const double* samples, std::size_t count, float& lo,
                           float& hi) noexcept {
    const __m128d l = folded.lo;
    const __m128d h = folded.hi;
    const double low = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(l, l), l));
    const double high = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(h, h), h));
    lo = settle_zero(static_cast<float>(low), lo, samples, count);
    hi = settle_zero(static_cast<float>(high), hi, samples, count);
}
#endif

#if defined(__SSE2__)
void MeterProducer::settle_scaled(HostExtremes folded, double scale, const double* samples,
                                  std::size_t count, float& lo, float& hi) noexcept {
    if (!(scale > 0.0) || !(scale < std::numeric_limits<double>::infinity())) {
        fold_extremes(samples, count, lo, hi);
        return;
    }
    // The scaled extremes, as the block path computes each sample: the
    // product of the widened sample and the scale, then narrowed. An empty or
    // all-NaN run leaves infinities that change nothing.
    const float low = static_cast<float>(scale * static_cast<double>(lowest(folded.lo)));
    const float high = static_cast<float>(scale * static_cast<double>(highest(folded.hi)));
    lo = settle_zero(low < lo ? low : lo, lo, samples, count);
    hi = settle_zero(high > hi ? high : hi, hi, samples, count);
}
#endif

#if defined(__SSE2__)
void MeterProducer::settle_planar_input(__m128 lo_lanes, __m128 hi_lanes, double scale,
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
    const float low = static_cast<float>(scale * static_cast<double>(lowest(lo_lanes)));
    const float high = static_cast<float>(scale * static_cast<double>(highest(hi_lanes)));
    lo = settle_zero_of(low < lo ? low : lo, lo, count, driven);
    hi = settle_zero_of(high > hi ? high : hi, hi, count, driven);
}

void MeterProducer::settle_planar_output(__m128d lo_lanes, __m128d hi_lanes, const double* left,
                                         const double* right, std::size_t frames, float& lo,
                                         float& hi) noexcept {
    const auto output = [&](std::size_t k) {
        const double* const slice = (k & 1) != 0 ? right : left;
        return static_cast<float>(slice[k >> 1]);
    };
    const float low = static_cast<float>(
        _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(lo_lanes, lo_lanes), lo_lanes)));
    const float high = static_cast<float>(
        _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(hi_lanes, hi_lanes), hi_lanes)));
    lo = settle_zero_of(low < lo ? low : lo, lo, 2 * frames, output);
    hi = settle_zero_of(high > hi ? high : hi, hi, 2 * frames, output);
}
#endif

void MeterProducer::fold_scaled(const float* left, const float* right, std::size_t frames,
                                double scale, const double* samples, float& lo,
                                float& hi) noexcept {
    const std::size_t count = right != nullptr ? 2 * frames : frames;
#if defined(__SSE2__)
    HostExtremes folded = host_extremes();
    fold_slice(left, frames, folded.lo, folded.hi);
    if (right != nullptr) {
        fold_slice(right, frames, folded.lo, folded.hi);
    }
    settle_scaled(folded, scale, samples, count, lo, hi);
#else
    (void)left;
    (void)right;
    (void)scale;
    fold_extremes(samples, count, lo, hi);
#endif
}

}  // namespace sorn::plugin
