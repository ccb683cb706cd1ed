#include "hold_kernels.h"

#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/simd/lanes.h"

// 128-bit values only, so unlike the band kernels this needs no 32-byte
// stack alignment and the Windows build can take it too.
#if defined(__x86_64__) && defined(__GNUC__)
#define SORN_DSP_VEX128 1
#endif

namespace sorn::dsp::detail {

namespace {

[[gnu::always_inline]] inline std::size_t groups(const double* peaks, std::size_t frames,
                                                 double near, double term, double release,
                                                 double& gain, double* gains) {
    const simd::F64x2 near_level = simd::splat(near);
    const simd::F64x2 snap_floor = simd::splat(EnvelopeLimiter::kSnapFloor);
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
        const double g1 = term + release * g;
        const double g2 = term + release * g1;
        const double g3 = term + release * g2;
        const double g4 = term + release * g3;
        const simd::F64x2 first = simd::pair(g1, g2);
        const simd::F64x2 second = simd::pair(g3, g4);
        // No NaN among them (they stay in [0, 1]), so max is exact here.
        if (simd::any(simd::at_least(simd::max(first, second), snap_floor))) {
            break;
        }
        simd::store_unaligned(gains + k, first);
        simd::store_unaligned(gains + k + 2, second);
        g = g4;
    }
    gain = g;
    return k;
}

std::size_t groups_sse2(const double* peaks, std::size_t frames, double near, double term,
                        double release, double& gain, double* gains) {
    return groups(peaks, frames, near, term, release, gain, gains);
}

#if defined(SORN_DSP_VEX128)
[[gnu::target("avx")]] std::size_t groups_avx(const double* peaks, std::size_t frames, double near,
                                              double term, double release, double& gain,
                                              double* gains) {
    return groups(peaks, frames, near, term, release, gain, gains);
}
#endif

}  // namespace

std::size_t release_groups(VectorIsa isa, const double* peaks, std::size_t frames, double near,
                           double term, double release, double& gain, double* gains) {
#if defined(SORN_DSP_VEX128)
    if (isa == VectorIsa::Avx) {
        return groups_avx(peaks, frames, near, term, release, gain, gains);
    }
#endif
    return groups_sse2(peaks, frames, near, term, release, gain, gains);
}

}  // namespace sorn::dsp::detail
