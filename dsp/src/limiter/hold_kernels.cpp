#include "hold_kernels.h"

#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/simd/lanes.h"

// Only where the library ever picks VectorIsa::Avx (see
// HilbertPair::avx_supported): elsewhere the AVX copy could never run.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SORN_DSP_VEX128 1
#endif

namespace sorn::dsp::detail {

namespace {

// Whole groups of four frames of one kind of step. Releasing, a group ends
// the stretch where a step reaches the snap floor; attacking, where a step
// no longer lies above the target (the next step would then release).
template <bool Attack>
[[gnu::always_inline]] inline std::size_t groups(const double* peaks, std::size_t frames,
                                                 double near, double term, double coef,
                                                 double bound, double& gain, double* gains) {
    const simd::F64x2 near_level = simd::splat(near);
    const simd::F64x2 limit = simd::splat(bound);
    double g = gain;
    std::size_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        // A NaN peak counts as reached: the frame-by-frame loop then takes it.
        const simd::F64x2 reached =
            simd::either(simd::not_less(simd::load_unaligned(peaks + k), near_level),
                         simd::not_less(simd::load_unaligned(peaks + k + 2), near_level));
        if (simd::any(reached)) {
            break;
        }
        const double g1 = term + coef * g;
        const double g2 = term + coef * g1;
        const double g3 = term + coef * g2;
        const double g4 = term + coef * g3;
        const simd::F64x2 first = simd::pair(g1, g2);
        const simd::F64x2 second = simd::pair(g3, g4);
        if constexpr (Attack) {
            // No NaN among them either (they stay in [target, 1]).
            if (simd::lane_bits(simd::less(limit, simd::min(first, second))) != 3) {
                break;
            }
        } else {
            // No NaN among them (they stay in [0, 1]), so max is exact here.
            if (simd::any(simd::at_least(simd::max(first, second), limit))) {
                break;
            }
        }
        simd::store_unaligned(gains + k, first);
        simd::store_unaligned(gains + k + 2, second);
        g = g4;
    }
    gain = g;
    return k;
}

template <bool Attack>
std::size_t groups_sse2(const double* peaks, std::size_t frames, double near, double term,
                        double coef, double bound, double& gain, double* gains) {
    return groups<Attack>(peaks, frames, near, term, coef, bound, gain, gains);
}

#if defined(SORN_DSP_VEX128)
template <bool Attack>
[[gnu::target("avx")]] std::size_t groups_avx(const double* peaks, std::size_t frames, double near,
                                              double term, double coef, double bound, double& gain,
                                              double* gains) {
    return groups<Attack>(peaks, frames, near, term, coef, bound, gain, gains);
}
#endif

template <bool Attack>
std::size_t run_groups([[maybe_unused]] VectorIsa isa, const double* peaks, std::size_t frames,
                       double near, double term, double coef, double bound, double& gain,
                       double* gains) {
#if defined(SORN_DSP_VEX128)
    if (isa == VectorIsa::Avx) {
        return groups_avx<Attack>(peaks, frames, near, term, coef, bound, gain, gains);
    }
#endif
    return groups_sse2<Attack>(peaks, frames, near, term, coef, bound, gain, gains);
}

}  // namespace

std::size_t release_groups(VectorIsa isa, const double* peaks, std::size_t frames, double near,
                           double term, double release, double& gain, double* gains) {
    return run_groups<false>(isa, peaks, frames, near, term, release, EnvelopeLimiter::kSnapFloor,
                             gain, gains);
}

std::size_t attack_groups(VectorIsa isa, const double* peaks, std::size_t frames, double near,
                          double term, double attack, double target, double& gain, double* gains) {
    return run_groups<true>(isa, peaks, frames, near, term, attack, target, gain, gains);
}

}  // namespace sorn::dsp::detail
