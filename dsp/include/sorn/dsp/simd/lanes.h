#pragma once
// The few vector operations the DSP's tuned paths use, by name: two doubles
// (F64x2, lane 0 "low", lane 1 "high") or four floats (F32x4) per register.
// Every helper is one IEEE operation per lane (or a move), so a path written
// with them computes exactly what its scalar twin does; they are always
// inlined, so a caller compiled for AVX gets the AVX encoding of the same
// operations. Arithmetic is written with the operators (+ − ·), which act
// lane by lane. The only file besides baseline.h that names intrinsics.

#include <cstdint>
#include <limits>

#include "sorn/dsp/simd/baseline.h"

namespace sorn::dsp::simd {

using F64x2 = __m128d;
using F32x4 = __m128;

// --- making and moving -----------------------------------------------------

[[gnu::always_inline]] inline F64x2 zeros() {
    return _mm_setzero_pd();
}
[[gnu::always_inline]] inline F64x2 splat(double x) {
    return _mm_set1_pd(x);
}
[[gnu::always_inline]] inline F32x4 splat(float x) {
    return _mm_set1_ps(x);
}
// {low, high}.
[[gnu::always_inline]] inline F64x2 pair(double low, double high) {
    return _mm_set_pd(high, low);
}

[[gnu::always_inline]] inline F64x2 load(const double* p) {
    return _mm_load_pd(p);
}  // 16-byte aligned
[[gnu::always_inline]] inline F64x2 load_unaligned(const double* p) {
    return _mm_loadu_pd(p);
}
[[gnu::always_inline]] inline void store(double* p, F64x2 v) {
    _mm_store_pd(p, v);
}  // 16-byte aligned
[[gnu::always_inline]] inline void store_unaligned(double* p, F64x2 v) {
    _mm_storeu_pd(p, v);
}
[[gnu::always_inline]] inline void store_low(double* p, F64x2 v) {
    _mm_storel_pd(p, v);
}
[[gnu::always_inline]] inline void store_high(double* p, F64x2 v) {
    _mm_storeh_pd(p, v);
}

[[gnu::always_inline]] inline F32x4 load(const float* p) {
    return _mm_load_ps(p);
}  // 16-byte aligned
[[gnu::always_inline]] inline F32x4 load_unaligned(const float* p) {
    return _mm_loadu_ps(p);
}
// One float into lane 0, the others 0.
[[gnu::always_inline]] inline F32x4 load_one(const float* p) {
    return _mm_load_ss(p);
}
// Two floats into lanes 0 and 1, the others 0.
[[gnu::always_inline]] inline F32x4 load_two(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::always_inline]] inline void store(float* p, F32x4 v) {
    _mm_store_ps(p, v);
}  // 16-byte aligned
[[gnu::always_inline]] inline void store_unaligned(float* p, F32x4 v) {
    _mm_storeu_ps(p, v);
}
// Lane 0 to p.
[[gnu::always_inline]] inline void store_one(float* p, F32x4 v) {
    _mm_store_ss(p, v);
}
// Lanes 0, 1 (store_two_low) or 2, 3 (store_two_high) to p[0], p[1].
[[gnu::always_inline]] inline void store_two_low(float* p, F32x4 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
}
[[gnu::always_inline]] inline void store_two_high(float* p, F32x4 v) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), v);
}

[[gnu::always_inline]] inline double low(F64x2 v) {
    return _mm_cvtsd_f64(v);
}
[[gnu::always_inline]] inline float first(F32x4 v) {
    return _mm_cvtss_f32(v);
}
// The high lane in both lanes.
[[gnu::always_inline]] inline F64x2 high_both(F64x2 v) {
    return _mm_unpackhi_pd(v, v);
}
[[gnu::always_inline]] inline double high(F64x2 v) {
    return low(high_both(v));
}
// {a.low, b.low} and {a.high, b.high}: frames to channels and back.
[[gnu::always_inline]] inline F64x2 lows(F64x2 a, F64x2 b) {
    return _mm_unpacklo_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 highs(F64x2 a, F64x2 b) {
    return _mm_unpackhi_pd(a, b);
}
// {a.low, b.high} and {a.high, b.low}.
[[gnu::always_inline]] inline F64x2 low_high(F64x2 a, F64x2 b) {
    return _mm_shuffle_pd(a, b, 0b10);
}
[[gnu::always_inline]] inline F64x2 high_low(F64x2 a, F64x2 b) {
    return _mm_shuffle_pd(a, b, 0b01);
}

// {a0, b0, a1, b1}: two planar pairs to frames.
[[gnu::always_inline]] inline F32x4 interleave_low(F32x4 a, F32x4 b) {
    return _mm_unpacklo_ps(a, b);
}
// {v2, v3, v2, v3}.
[[gnu::always_inline]] inline F32x4 upper_half(F32x4 v) {
    return _mm_movehl_ps(v, v);
}
// {a0, a1, b0, b1}.
[[gnu::always_inline]] inline F32x4 join_lower(F32x4 a, F32x4 b) {
    return _mm_movelh_ps(a, b);
}
// {v0, v2, v1, v3}: two frames (l0 r0 l1 r1) to planar (l0 l1 r0 r1).
[[gnu::always_inline]] inline F32x4 frames_to_planar(F32x4 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));
}
// v1 in lane 0.
[[gnu::always_inline]] inline F32x4 second(F32x4 v) {
    return _mm_shuffle_ps(v, v, 1);
}

// --- widening and narrowing ------------------------------------------------

// Lanes 0 and 1 of v, widened.
[[gnu::always_inline]] inline F64x2 widen(F32x4 v) {
    return _mm_cvtps_pd(v);
}
// Both lanes narrowed into lanes 0 and 1, the others 0.
[[gnu::always_inline]] inline F32x4 narrow(F64x2 v) {
    return _mm_cvtpd_ps(v);
}

// --- magnitudes, extremes and reductions -----------------------------------

// |x|, lane by lane: the sign bit cleared (a NaN stays a NaN).
[[gnu::always_inline]] inline F64x2 abs(F64x2 x) {
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)));
}
[[gnu::always_inline]] inline F64x2 sqrt(F64x2 x) {
    return _mm_sqrt_pd(x);
}

// a < b ? a : b and a > b ? a : b, lane by lane: a NaN in `a` gives `b`, so
// with the running value second no NaN ever enters it.
[[gnu::always_inline]] inline F64x2 min(F64x2 a, F64x2 b) {
    return _mm_min_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 max(F64x2 a, F64x2 b) {
    return _mm_max_pd(a, b);
}
[[gnu::always_inline]] inline F32x4 min(F32x4 a, F32x4 b) {
    return _mm_min_ps(a, b);
}
[[gnu::always_inline]] inline F32x4 max(F32x4 a, F32x4 b) {
    return _mm_max_ps(a, b);
}
// The same in the low lane only; the high lane is a's.
[[gnu::always_inline]] inline F64x2 min_low(F64x2 a, F64x2 b) {
    return _mm_min_sd(a, b);
}
[[gnu::always_inline]] inline F64x2 max_low(F64x2 a, F64x2 b) {
    return _mm_max_sd(a, b);
}

// The smaller or larger of the two lanes: high < low ? high : low (and the
// same for >), as a scalar fold of the lanes high first would give.
[[gnu::always_inline]] inline double lowest(F64x2 v) {
    return low(min_low(high_both(v), v));
}
[[gnu::always_inline]] inline double highest(F64x2 v) {
    return low(max_low(high_both(v), v));
}
// The four lanes folded the same way: upper pair into lower, then lane 1
// into lane 0.
[[gnu::always_inline]] inline float lowest(F32x4 v) {
    v = min(upper_half(v), v);
    return first(_mm_min_ss(second(v), v));
}
[[gnu::always_inline]] inline float highest(F32x4 v) {
    v = max(upper_half(v), v);
    return first(_mm_max_ss(second(v), v));
}

// --- masks -----------------------------------------------------------------
// A comparison gives all ones in a lane where it holds, zeros elsewhere.

[[gnu::always_inline]] inline F64x2 greater(F64x2 a, F64x2 b) {
    return _mm_cmpgt_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 less(F64x2 a, F64x2 b) {
    return _mm_cmplt_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 at_least(F64x2 a, F64x2 b) {
    return _mm_cmpge_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 equal(F64x2 a, F64x2 b) {
    return _mm_cmpeq_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 not_equal(F64x2 a, F64x2 b) {
    return _mm_cmpneq_pd(a, b);
}
// !(a <= b): true for a NaN in either.
[[gnu::always_inline]] inline F64x2 not_at_most(F64x2 a, F64x2 b) {
    return _mm_cmpnle_pd(a, b);
}
// !(a < b): true for a NaN in either; unlike at_least, it needs no copy of
// b in the two-operand encoding.
[[gnu::always_inline]] inline F64x2 not_less(F64x2 a, F64x2 b) {
    return _mm_cmpnlt_pd(a, b);
}
// Whether either is a NaN.
[[gnu::always_inline]] inline F64x2 unordered(F64x2 a, F64x2 b) {
    return _mm_cmpunord_pd(a, b);
}

[[gnu::always_inline]] inline F64x2 either(F64x2 a, F64x2 b) {
    return _mm_or_pd(a, b);
}
[[gnu::always_inline]] inline F64x2 both(F64x2 a, F64x2 b) {
    return _mm_and_pd(a, b);
}
// v where the mask is clear, 0 where it is set.
[[gnu::always_inline]] inline F64x2 clear_where(F64x2 mask, F64x2 v) {
    return _mm_andnot_pd(mask, v);
}
// mask ? a : b, lane by lane.
[[gnu::always_inline]] inline F64x2 select(F64x2 mask, F64x2 a, F64x2 b) {
    return either(both(mask, a), clear_where(mask, b));
}

// Bit k set where lane k's mask is set.
[[gnu::always_inline]] inline int lane_bits(F64x2 mask) {
    return _mm_movemask_pd(mask);
}
[[gnu::always_inline]] inline bool any(F64x2 mask) {
    return lane_bits(mask) != 0;
}

[[gnu::always_inline]] inline F32x4 zeros32() {
    return _mm_setzero_ps();
}
// Whether every lane is finite: v − v is 0 exactly then (NaN for ±inf and
// NaN). A running sum of samples that passes it held no NaN and no infinity.
[[gnu::always_inline]] inline bool all_finite(F32x4 v) {
    return _mm_movemask_ps(_mm_cmpeq_ps(v - v, _mm_setzero_ps())) == 0xf;
}
[[gnu::always_inline]] inline bool all_finite(F64x2 v) {
    return lane_bits(equal(v - v, zeros())) == 0x3;
}

// --- running extremes ------------------------------------------------------

// The smallest and largest values taken, lane by lane, begun at +inf and
// −inf: take(v) is lo = v < lo ? v : lo and hi = v > hi ? v : hi, so no NaN
// ever enters. Which of two equal values (+0 and −0) a lane keeps depends on
// the lanes: a reader that must tell them apart looks at the values in order.
struct Extremes64 {
    F64x2 lo = splat(std::numeric_limits<double>::infinity());
    F64x2 hi = splat(-std::numeric_limits<double>::infinity());

    [[gnu::always_inline]] void take(F64x2 v) {
        lo = min(v, lo);
        hi = max(v, hi);
    }
    // The same for a v that holds no NaN, with the running value first: the
    // two-operand instructions then write it in place, and v is left as it
    // was for its other uses (no copy).
    [[gnu::always_inline]] void take_clean(F64x2 v) {
        lo = min(lo, v);
        hi = max(hi, v);
    }
    [[gnu::always_inline]] double lowest() const { return simd::lowest(lo); }
    [[gnu::always_inline]] double highest() const { return simd::highest(hi); }
};

struct Extremes32 {
    F32x4 lo = splat(std::numeric_limits<float>::infinity());
    F32x4 hi = splat(-std::numeric_limits<float>::infinity());

    [[gnu::always_inline]] void take(F32x4 v) {
        lo = min(v, lo);
        hi = max(v, hi);
    }
    [[gnu::always_inline]] void take_clean(F32x4 v) {
        lo = min(lo, v);
        hi = max(hi, v);
    }
    [[gnu::always_inline]] float lowest() const { return simd::lowest(lo); }
    [[gnu::always_inline]] float highest() const { return simd::highest(hi); }
};

}  // namespace sorn::dsp::simd
