// The planar passes with 256-bit registers: the same per-lane operations as
// stereo_block.cpp's SSE2 passes (widen, multiply, magnitude, max, compare,
// multiply, narrow), four frames to a register. Compiled for AVX by
// attribute only, so that no function shared with other files is built for
// AVX.

#include "planar_kernels.h"

#if defined(SORN_DSP_PLANAR_AVX)

#include <immintrin.h>

namespace sorn::dsp::detail {

namespace {

// Clears only the sign bit, so −0.25 becomes 0.25, −0 becomes +0 and a NaN stays a NaN. The
// callers rely on that last point when they order the operands of max and choose the compare.
[[gnu::target("avx")]] inline __m256d magnitude(__m256d x) {
    return _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff)));
}

}  // namespace

// Leaves up to three frames over: a count of 10 gives 8, and the caller must fill peaks[8] and
// peaks[9] itself.
[[gnu::target("avx")]] std::size_t planar_peaks_avx(const float* left, const float* right,
                                                    std::size_t count, double gain, double* peaks) {
    const __m256d in = _mm256_set1_pd(gain);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Widening comes before the multiply, so the gain is applied in double precision and the
        // float samples lose nothing on the way.
        const __m256d l = _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(left + i)));
        const __m256d r = _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(right + i)));
        // max(p, q) is p > q ? p : q: a NaN never wins, as frame_peak's steps.
        _mm256_storeu_pd(peaks + i, _mm256_max_pd(magnitude(r), _mm256_max_pd(magnitude(l), zero)));
    }
    return i;
}

// `folds` must hold twelve floats already set to running values, because they are read before the
// loop and written back after it. With fewer than four frames the loop does nothing and the folds
// keep their values.
[[gnu::target("avx")]] std::size_t planar_peaks_folded_avx(const float* left, const float* right,
                                                           std::size_t count, double gain,
                                                           double* peaks, float* kept_left,
                                                           float* kept_right, float* folds) {
    const __m256d in = _mm256_set1_pd(gain);
    const __m256d zero = _mm256_setzero_pd();
    // Both channels' four samples in one register: the folds take eight
    // lanes, joined into four at the end (in any order, without NaNs; the
    // sum only has to stay finite exactly when the samples are).
    const __m128 lo4 = _mm_loadu_ps(folds);
    const __m128 hi4 = _mm_loadu_ps(folds + 4);
    const __m128 sum4 = _mm_loadu_ps(folds + 8);
    // The running lowest and highest go into both halves. Counting them twice is harmless, as the
    // minimum or maximum of a value with itself is that value.
    __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(lo4), lo4, 1);
    __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(hi4), hi4, 1);
    // Here the upper half must start at zero: the halves are added at the end, so a running sum of
    // 3 placed in both would come back as 6.
    __m256 sum = _mm256_insertf128_ps(_mm256_castps128_ps256(sum4), _mm_setzero_ps(), 1);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 vl = _mm_loadu_ps(left + i);
        const __m128 vr = _mm_loadu_ps(right + i);
        const __m256 both = _mm256_insertf128_ps(_mm256_castps128_ps256(vl), vr, 1);
        // With the running value first, a NaN sample replaces it and the next group then replaces
        // the NaN, losing the earlier extremes. The extremes therefore count only when the sum
        // shows no NaN.
        lo = _mm256_min_ps(lo, both);
        hi = _mm256_max_ps(hi, both);
        // A NaN or an infinity sticks: once in a lane of the sum, no later addition makes that
        // lane finite again.
        sum = _mm256_add_ps(sum, both);
        _mm_storeu_ps(kept_left + i, vl);
        _mm_storeu_ps(kept_right + i, vr);
        const __m256d l = _mm256_mul_pd(in, _mm256_cvtps_pd(vl));
        const __m256d r = _mm256_mul_pd(in, _mm256_cvtps_pd(vr));
        _mm256_storeu_pd(peaks + i, _mm256_max_pd(magnitude(r), _mm256_max_pd(magnitude(l), zero)));
    }
    // Lane k of the left half meets lane k of the right half, so each of the four stored lanes
    // covers both channels.
    _mm_storeu_ps(folds, _mm_min_ps(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1)));
    _mm_storeu_ps(folds + 4, _mm_max_ps(_mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1)));
    _mm_storeu_ps(folds + 8,
                  _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
    return i;
}

// Works in place and stores a group only after it has passed the test. A group that stops the loop
// still holds its raw input samples, so the caller has to apply both gains to it again.
[[gnu::target("avx")]] std::size_t planar_finish_avx(float* left, float* right, std::size_t at,
                                                     std::size_t count, double input_gain,
                                                     double output_gain, double threshold,
                                                     const double* gains) {
    const __m256d in = _mm256_set1_pd(input_gain);
    const __m256d out = _mm256_set1_pd(output_gain);
    const __m256d limit = _mm256_set1_pd(threshold);
    for (; at + 4 <= count; at += 4) {
        __m256d l = _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(left + at)));
        __m256d r = _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(right + at)));
        if (gains != nullptr) {
            const __m256d g = _mm256_loadu_pd(gains + at);
            // A second multiply, not one by a combined factor: g·(in·x) and (g·in)·x can round
            // differently, and the results must match the SSE2 pass bit for bit.
            l = _mm256_mul_pd(g, l);
            r = _mm256_mul_pd(g, r);
        }
        // max returns its second operand where either is a NaN: a NaN on
        // the left fails the at-most test below, one on the right gives way
        // to the left sample, which is tested. Either way no sample over the
        // threshold passes unseen, and a NaN that does pass is passed as it
        // is, as the exact stage would.
        const __m256d largest = _mm256_max_pd(magnitude(r), magnitude(l));
        // True for greater or unordered, so a sample exactly at the threshold passes. With a
        // threshold of 0.8, 0.8 goes on and 0.81 in any one lane stops the whole group.
        if (_mm256_movemask_pd(_mm256_cmp_pd(largest, limit, _CMP_NLE_UQ)) != 0) {
            break;
        }
        // The output gain comes after the test, so the threshold applies to the value before it:
        // 0.5 with an output gain of 2 is written as 1.0 even under a threshold of 0.8.
        _mm_storeu_ps(left + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, l)));
        _mm_storeu_ps(right + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, r)));
    }
    return at;
}

// Unlike planar_finish_avx, this reads `gains` without a null test, so the array must be given.
// `folds` holds twelve doubles that carry over from one call to the next.
[[gnu::target("avx")]] std::size_t planar_finish_folded_avx(float* left, float* right,
                                                            std::size_t at, std::size_t count,
                                                            double input_gain, double output_gain,
                                                            double threshold, const double* gains,
                                                            double* folds) {
    const __m256d in = _mm256_set1_pd(input_gain);
    const __m256d out = _mm256_set1_pd(output_gain);
    const __m256d limit = _mm256_set1_pd(threshold);
    const __m256d below = _mm256_set1_pd(-threshold);
    __m256d least = _mm256_loadu_pd(folds);
    __m256d lo = _mm256_loadu_pd(folds + 4);
    __m256d hi = _mm256_loadu_pd(folds + 8);
    for (; at + 4 <= count; at += 4) {
        const __m256d g = _mm256_loadu_pd(gains + at);
        // Folded before the test, so a stopping group's gains are already in. Folding them again
        // when that group is redone does not change a minimum.
        least = _mm256_min_pd(least, g);
        const __m256d l =
            _mm256_mul_pd(g, _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(left + at))));
        const __m256d r =
            _mm256_mul_pd(g, _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(right + at))));
        // Finite: every |x| <= t exactly when the lowest is at least −t and
        // the highest at most t.
        const __m256d lowest = _mm256_min_pd(l, r);
        const __m256d highest = _mm256_max_pd(l, r);
        // Both sides are needed: with l = −0.9, r = 0.3 and a threshold of 0.8, the highest passes
        // and only the lowest, below −0.8, stops the group. These compares are false for a NaN,
        // hence the need for finite input.
        const __m256d over = _mm256_or_pd(_mm256_cmp_pd(highest, limit, _CMP_GT_OQ),
                                          _mm256_cmp_pd(lowest, below, _CMP_LT_OQ));
        if (_mm256_movemask_pd(over) != 0) {
            break;
        }
        // Folded only after the test, because the exact stage may change the samples of a group
        // that stops. The values are those before the output gain.
        lo = _mm256_min_pd(lo, lowest);
        hi = _mm256_max_pd(hi, highest);
        _mm_storeu_ps(left + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, l)));
        _mm_storeu_ps(right + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, r)));
    }
    // Reached by both ways out of the loop, so a stop in the middle keeps what the earlier groups
    // folded.
    _mm256_storeu_pd(folds, least);
    _mm256_storeu_pd(folds + 4, lo);
    _mm256_storeu_pd(folds + 8, hi);
    return at;
}

// Writes the signed product to `frames` for the final pass and its magnitude to `peaks` for the
// envelope: −0.25 with a gain of 2 gives −0.5 and 0.5.
[[gnu::target("avx")]] std::size_t mono_peaks_avx(const float* x, std::size_t count, double gain,
                                                  double* frames, double* peaks) {
    const __m256d in = _mm256_set1_pd(gain);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_mul_pd(in, _mm256_cvtps_pd(_mm_loadu_ps(x + i)));
        _mm256_storeu_pd(frames + i, v);
        _mm256_storeu_pd(peaks + i, _mm256_max_pd(magnitude(v), zero));
    }
    return i;
}

// Reads `frames` and writes only `samples`. After a stop, finish_mono takes the same group from
// `frames` and `gains`, neither of which has been changed here.
[[gnu::target("avx")]] std::size_t mono_finish_avx(float* samples, std::size_t at,
                                                   std::size_t count, const double* frames,
                                                   double output_gain, double threshold,
                                                   const double* gains) {
    const __m256d out = _mm256_set1_pd(output_gain);
    const __m256d limit = _mm256_set1_pd(threshold);
    for (; at + 4 <= count; at += 4) {
        __m256d v = _mm256_loadu_pd(frames + at);
        if (gains != nullptr) {
            v = _mm256_mul_pd(_mm256_loadu_pd(gains + at), v);
        }
        // Every sample is tested on its own: a NaN fails the at-most test.
        if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude(v), limit, _CMP_NLE_UQ)) != 0) {
            break;
        }
        _mm_storeu_ps(samples + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, v)));
    }
    // Either the group that stopped the loop or the first index with fewer than four samples left.
    // finish_mono tells them apart by testing i + 4 > count.
    return at;
}

[[gnu::target("avx")]] std::size_t mono_peaks_folded_avx(const float* x, std::size_t count,
                                                         double gain, double* frames, double* peaks,
                                                         float* kept, float* folds) {
    const __m256d in = _mm256_set1_pd(gain);
    const __m256d zero = _mm256_setzero_pd();
    __m128 lo = _mm_loadu_ps(folds);
    __m128 hi = _mm_loadu_ps(folds + 4);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 f = _mm_loadu_ps(x + i);
        // The new sample comes first here, the reverse of planar_peaks_folded_avx: min and max
        // return their second operand on a NaN, so the running value survives.
        lo = _mm_min_ps(f, lo);
        hi = _mm_max_ps(f, hi);
        _mm_storeu_ps(kept + i, f);
        const __m256d v = _mm256_mul_pd(in, _mm256_cvtps_pd(f));
        _mm256_storeu_pd(frames + i, v);
        _mm256_storeu_pd(peaks + i, _mm256_max_pd(magnitude(v), zero));
    }
    _mm_storeu_ps(folds, lo);
    _mm_storeu_ps(folds + 4, hi);
    return i;
}

// finish_mono may call this several times in a block, with groups of its own between, and joins
// the lanes once at the end. It starts them at +inf, 0, +inf and −inf, which any passing group can
// replace.
[[gnu::target("avx")]] std::size_t mono_finish_folded_avx(float* samples, std::size_t at,
                                                          std::size_t count, const double* frames,
                                                          double output_gain, double threshold,
                                                          const double* gains, double* kept,
                                                          double* folds) {
    const __m256d out = _mm256_set1_pd(output_gain);
    const __m256d limit = _mm256_set1_pd(threshold);
    __m256d least = _mm256_loadu_pd(folds);
    __m256d peak = _mm256_loadu_pd(folds + 4);
    __m256d lo = _mm256_loadu_pd(folds + 8);
    __m256d hi = _mm256_loadu_pd(folds + 12);
    for (; at + 4 <= count; at += 4) {
        __m256d v = _mm256_loadu_pd(frames + at);
        if (gains != nullptr) {
            const __m256d g = _mm256_loadu_pd(gains + at);
            // Without gains these lanes stay as they came in.
            least = _mm256_min_pd(g, least);
            v = _mm256_mul_pd(g, v);
        }
        const __m256d a = magnitude(v);
        if (_mm256_movemask_pd(_mm256_cmp_pd(a, limit, _CMP_NLE_UQ)) != 0) {
            break;
        }
        // The magnitude before the saturator. A group that stops adds nothing here, since
        // finish_mono folds that group's peak itself.
        peak = _mm256_max_pd(a, peak);
        lo = _mm256_min_pd(v, lo);
        hi = _mm256_max_pd(v, hi);
        // `kept` takes the double before the output gain and `samples` the float after it: 0.5
        // with an output gain of 0.5 keeps 0.5 and writes 0.25.
        _mm256_storeu_pd(kept + at, v);
        _mm_storeu_ps(samples + at, _mm256_cvtpd_ps(_mm256_mul_pd(out, v)));
    }
    _mm256_storeu_pd(folds, least);
    _mm256_storeu_pd(folds + 4, peak);
    _mm256_storeu_pd(folds + 8, lo);
    _mm256_storeu_pd(folds + 12, hi);
    return at;
}

}  // namespace sorn::dsp::detail

#endif
