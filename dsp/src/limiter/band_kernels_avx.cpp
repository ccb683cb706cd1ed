// The band detector's block kernels with 256-bit registers: two Hilbert
// pairs' (a, b) chains, or both channels' low- and high-pass sections, side
// by side in one register, with the same operations in the same order as the
// SSE2 code, lane for lane. Compiled for AVX by attribute only, so that no
// function shared with other files (inlined or not) is built for AVX.

#include "band_kernels.h"

#if defined(SORN_DSP_AVX)

#include <immintrin.h>

#include <cmath>
#include <limits>

#include "sorn/dsp/hilbert_pair.h"

namespace sorn::dsp::detail {

namespace {

// Four sections per pass: twelve states for six pairs, in registers.
template <std::size_t N>
[[gnu::target("avx")]] void passes(const double* c, double* y1, double* lanes, double* scratch,
                                   std::size_t count) {
    constexpr std::size_t kGroup = 4;
    constexpr std::size_t kSlot = 2 * N;
    constexpr std::size_t kWide = N / 2;        // registers of two pairs
    constexpr bool kTail = N % 2 != 0;          // one pair left over, 128 bits
    constexpr std::size_t kTailAt = 4 * kWide;  // its offset in a slot
    static_assert((HilbertPair::kSections / kGroup) % 2 == 0, "the result must end in lanes");
    double* src = lanes;
    double* dst = scratch;
    for (std::size_t s0 = 0; s0 < HilbertPair::kSections; s0 += kGroup) {
        __m256d y[kGroup][kWide > 0 ? kWide : 1];
        __m128d yt[kGroup];
        for (std::size_t g = 0; g < kGroup; ++g) {
            for (std::size_t q = 0; q < kWide; ++q) {
                y[g][q] = _mm256_loadu_pd(y1 + kSlot * (s0 + g) + 4 * q);
            }
            if constexpr (kTail) {
                yt[g] = _mm_loadu_pd(y1 + kSlot * (s0 + g) + kTailAt);
            }
        }
        for (std::size_t q = 0; q < kWide; ++q) {
            _mm256_storeu_pd(dst + 4 * q, y[kGroup - 1][q]);
        }
        if constexpr (kTail) {
            _mm_storeu_pd(dst + kTailAt, yt[kGroup - 1]);
        }
        for (std::size_t j = 1; j <= count; ++j) {
            for (std::size_t q = 0; q < kWide; ++q) {
                __m256d in = _mm256_loadu_pd(src + kSlot * j + 4 * q);
                __m256d previous_in = _mm256_loadu_pd(src + kSlot * (j - 1) + 4 * q);
                for (std::size_t g = 0; g < kGroup; ++g) {
                    const __m256d old = y[g][q];
                    const __m256d out =
                        _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(c + kSlot * (s0 + g) + 4 * q),
                                                    _mm256_sub_pd(in, old)),
                                      previous_in);
                    y[g][q] = out;
                    previous_in = old;
                    in = out;
                }
                _mm256_storeu_pd(dst + kSlot * j + 4 * q, in);
            }
            if constexpr (kTail) {
                __m128d in = _mm_loadu_pd(src + kSlot * j + kTailAt);
                __m128d previous_in = _mm_loadu_pd(src + kSlot * (j - 1) + kTailAt);
                for (std::size_t g = 0; g < kGroup; ++g) {
                    const __m128d old = yt[g];
                    const __m128d out =
                        _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(c + kSlot * (s0 + g) + kTailAt),
                                              _mm_sub_pd(in, old)),
                                   previous_in);
                    yt[g] = out;
                    previous_in = old;
                    in = out;
                }
                _mm_storeu_pd(dst + kSlot * j + kTailAt, in);
            }
        }
        for (std::size_t g = 0; g < kGroup; ++g) {
            for (std::size_t q = 0; q < kWide; ++q) {
                _mm256_storeu_pd(y1 + kSlot * (s0 + g) + 4 * q, y[g][q]);
            }
            if constexpr (kTail) {
                _mm_storeu_pd(y1 + kSlot * (s0 + g) + kTailAt, yt[g]);
            }
        }
        double* const t = src;
        src = dst;
        dst = t;
    }
}

// mask ? a : b, lane by lane, as bit operations: the compiler turns blends
// of comparisons into scalar code.
[[gnu::target("avx")]] inline __m256d select(__m256d mask, __m256d a, __m256d b) {
    return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}
[[gnu::target("avx")]] inline __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// hold_two on four bands or two, the same operations lane for lane.
[[gnu::target("avx")]] inline __m256d hold_four(__m256d env, __m256d held, __m256d release) {
    const __m256d released = _mm256_mul_pd(held, release);
    // released > env ? released : env, which is env for a NaN release.
    const __m256d fallen = _mm256_max_pd(released, env);
    const __m256d near =
        _mm256_cmp_pd(env, _mm256_mul_pd(_mm256_set1_pd(0.9999), held), _CMP_GE_OS);
    return select(_mm256_cmp_pd(env, held, _CMP_GE_OS), env, select(near, held, fallen));
}

[[gnu::target("avx")]] inline __m128d hold_two(__m128d env, __m128d held, __m128d release) {
    const __m128d released = _mm_mul_pd(held, release);
    const __m128d fallen = _mm_max_pd(released, env);
    const __m128d near = _mm_cmp_pd(env, _mm_mul_pd(_mm_set1_pd(0.9999), held), _CMP_GE_OS);
    return select(_mm_cmp_pd(env, held, _CMP_GE_OS), env, select(near, held, fallen));
}

template <bool Levels>
[[gnu::target("avx")]] bool hold_pair(const double* release, double* held, const double* lanes,
                                      std::size_t count, double* sums, BandLevels* levels) {
    // Both channels' low and mid bands in one register, their high bands
    // in a half: then each channel's sum is one add of the halves and one of
    // the highs.
    __m256d low_mid = _mm256_loadu_pd(held);
    __m128d high = _mm_loadu_pd(held + 4);
    const __m256d release_low_mid = _mm256_loadu_pd(release);
    const __m128d release_high = _mm_loadu_pd(release + 4);
    // 0 while every sum is finite; a NaN from the first one that is not.
    __m128d finite = _mm_setzero_pd();
    for (std::size_t j = 0; j < count; ++j) {
        // A slot: (a, b) of left low, mid, high, then right low, mid, high.
        const double* const at = lanes + 12 * j;
        const __m256d left = _mm256_loadu_pd(at);
        const __m256d right = _mm256_loadu_pd(at + 6);
        const __m256d ll = _mm256_mul_pd(left, left);
        const __m256d rr = _mm256_mul_pd(right, right);
        // (left low, right low, left mid, right mid): a² + b² each, added
        // pairwise within each half.
        const __m256d env4 = _mm256_sqrt_pd(_mm256_hadd_pd(ll, rr));
        const __m128d left_high = _mm_loadu_pd(at + 4);
        const __m128d right_high = _mm_loadu_pd(at + 10);
        const __m128d lh = _mm_mul_pd(left_high, left_high);
        const __m128d rh = _mm_mul_pd(right_high, right_high);
        const __m128d env2 = _mm_sqrt_pd(_mm_hadd_pd(lh, rh));
        low_mid = hold_four(env4, low_mid, release_low_mid);
        high = hold_two(env2, high, release_high);
        const __m128d low = _mm256_castpd256_pd128(low_mid);
        const __m128d mid = _mm256_extractf128_pd(low_mid, 1);
        const __m128d sum = _mm_add_pd(_mm_add_pd(low, mid), high);
        _mm_storeu_pd(sums + 2 * j, sum);
        finite = _mm_add_pd(finite, _mm_sub_pd(sum, sum));
        if constexpr (Levels) {
            BandLevels* const two = levels + 2 * j;
            _mm_storeu_pd(&two[0].low, _mm_unpacklo_pd(low, mid));
            _mm_storel_pd(&two[0].high, high);
            _mm_storeu_pd(&two[1].low, _mm_unpackhi_pd(low, mid));
            _mm_storeh_pd(&two[1].high, high);
        }
    }
    _mm256_storeu_pd(held, low_mid);
    _mm_storeu_pd(held + 4, high);
    return _mm_movemask_pd(_mm_cmp_pd(finite, finite, _CMP_UNORD_Q)) == 0;
}

}  // namespace

[[gnu::target("avx")]] bool hold_pair_avx(const double* release, double* held, const double* lanes,
                                          std::size_t count, double* sums, BandLevels* levels) {
    if (levels != nullptr) {
        return hold_pair<true>(release, held, lanes, count, sums, levels);
    }
    return hold_pair<false>(release, held, lanes, count, sums, nullptr);
}

[[gnu::target("avx")]] bool all_loud_avx(const double* x, std::size_t count, double lowest) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d low = _mm256_set1_pd(lowest);
    const __m256d high = _mm256_set1_pd(std::numeric_limits<double>::max());
    __m256d loud = _mm256_cmp_pd(low, low, _CMP_EQ_OQ);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_andnot_pd(sign, _mm256_loadu_pd(x + i));
        loud = _mm256_and_pd(loud, _mm256_and_pd(_mm256_cmp_pd(a, low, _CMP_GE_OQ),
                                                 _mm256_cmp_pd(a, high, _CMP_LE_OQ)));
    }
    bool all = _mm256_movemask_pd(loud) == 0xf;
    for (; i < count; ++i) {
        const double a = std::fabs(x[i]);
        all = all && a >= lowest && a <= std::numeric_limits<double>::max();
    }
    return all;
}

[[gnu::target("avx")]] void gain_terms_avx(const double* sums, std::size_t count,
                                           std::size_t channels, double threshold, double keep,
                                           double snap, double* terms, double* floors) {
    const __m256d limit = _mm256_set1_pd(threshold);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d keeps = _mm256_set1_pd(keep);
    const __m256d snaps = _mm256_set1_pd(snap);
    const __m256d never = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
    const __m256d zero = _mm256_setzero_pd();
    const auto target_of = [&](double level) {
        return threshold >= level ? 1.0 : threshold / level;
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // The larger sum from 0, the first channel's on a tie: max(a, b) is
        // a > b ? a : b.
        __m256d level;
        if (channels == 2) {
            const double* const at = sums + 2 * i;
            // (L0, R0, L2, R2) and (L1, R1, L3, R3).
            const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at)),
                                                      _mm_loadu_pd(at + 4), 1);
            const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at + 2)),
                                                     _mm_loadu_pd(at + 6), 1);
            level = _mm256_max_pd(_mm256_unpackhi_pd(even, odd),
                                  _mm256_max_pd(_mm256_unpacklo_pd(even, odd), zero));
        } else {
            level = _mm256_max_pd(_mm256_loadu_pd(sums + i), zero);
        }
        const __m256d target =
            select(_mm256_cmp_pd(limit, level, _CMP_GE_OS), one, _mm256_div_pd(limit, level));
        _mm256_storeu_pd(terms + i, _mm256_mul_pd(keeps, target));
        _mm256_storeu_pd(floors + i, select(_mm256_cmp_pd(target, one, _CMP_EQ_OQ), snaps, never));
    }
    for (; i < count; ++i) {
        double level = 0.0;
        for (std::size_t c = 0; c < channels; ++c) {
            const double sum = sums[channels * i + c];
            level = sum > level ? sum : level;
        }
        const double target = target_of(level);
        terms[i] = keep * target;
        floors[i] = target == 1.0 ? snap : std::numeric_limits<double>::quiet_NaN();
    }
}

[[gnu::target("avx")]] void allpass_passes_avx(std::size_t pairs, const double* c, double* y1,
                                               double* lanes, double* scratch, std::size_t count) {
    if (pairs == 6) {
        passes<6>(c, y1, lanes, scratch, count);
    } else {
        passes<3>(c, y1, lanes, scratch, count);
    }
}

[[gnu::target("avx")]] void split_pair_avx(const double* coef, double* state, const double* frames,
                                           std::size_t count, double* lanes) {
    __m256d s1[4];
    __m256d s2[4];
    for (std::size_t i = 0; i < 4; ++i) {
        s1[i] = _mm256_loadu_pd(state + 8 * i);
        s2[i] = _mm256_loadu_pd(state + 8 * i + 4);
    }
    // Biquad::step in every lane, the coefficients read where they lie.
    const auto stage = [&](std::size_t i, __m256d x) __attribute__((target("avx"))) {
        const double* const q = coef + 20 * i;
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(q), x), s1[i]);
        s1[i] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(q + 4), x),
                                            _mm256_mul_pd(_mm256_loadu_pd(q + 12), y)),
                              s2[i]);
        s2[i] = _mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(q + 8), x),
                              _mm256_mul_pd(_mm256_loadu_pd(q + 16), y));
        return y;
    };
    for (std::size_t j = 0; j < count; ++j) {
        const __m256d x =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loaddup_pd(frames + 2 * j)),
                                 _mm_loaddup_pd(frames + 2 * j + 1), 1);
        __m256d lr = stage(0, x);
        lr = stage(1, lr);  // (left low, left rest, right low, right rest)
        __m256d mh = stage(2, _mm256_unpackhi_pd(lr, lr));
        mh = stage(3, mh);  // (left mid, left high, right mid, right high)
        const __m256d low = _mm256_unpacklo_pd(lr, lr);
        const __m256d mid = _mm256_unpacklo_pd(mh, mh);
        const __m256d high = _mm256_unpackhi_pd(mh, mh);
        // The slot: left low, mid, high, then right low, mid, high.
        double* const at = lanes + 12 * j;
        _mm256_storeu_pd(at, _mm256_permute2f128_pd(low, mid, 0x20));
        _mm256_storeu_pd(at + 4, _mm256_permute2f128_pd(high, low, 0x30));
        _mm256_storeu_pd(at + 8, _mm256_permute2f128_pd(mid, high, 0x31));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        _mm256_storeu_pd(state + 8 * i, s1[i]);
        _mm256_storeu_pd(state + 8 * i + 4, s2[i]);
    }
}

}  // namespace sorn::dsp::detail

#endif
