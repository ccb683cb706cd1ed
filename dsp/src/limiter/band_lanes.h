#pragma once
// What the band detector's single steps and its block forms share: the snap
// of silent states and the two-lane forms of a crossover stage and of the
// held envelope (always inlined, so that a caller built for AVX gets the AVX
// encoding of the same operations).

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sorn/dsp/biquad.h"

namespace sorn::dsp::detail {

// While the input stays under the snap level, every kSnapPeriod-th sample
// sets the states under it to zero. No state of these filters falls from the
// snap level to a subnormal value within that many samples, and checking the
// seventy states on every sample would cost more than the filters.
inline constexpr double kSnapLevel = 1e-30;
inline constexpr std::uint32_t kSnapPeriod = 32;

#if defined(__SSE2__)
// The two lanes of Biquad::step at once.
template <typename Stage>
[[gnu::always_inline]] inline __m128d step_lanes(Stage& q, __m128d x) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(q.b0), x), _mm_load_pd(q.s1));
    _mm_store_pd(q.s1, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b1), x),
                                             _mm_mul_pd(_mm_load_pd(q.a1), y)),
                                  _mm_load_pd(q.s2)));
    _mm_store_pd(q.s2,
                 _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b2), x), _mm_mul_pd(_mm_load_pd(q.a2), y)));
    return y;
}
#else
template <typename Stage>
inline void step_lanes(Stage& q, double& x0, double& x1) {
    double* x[2] = {&x0, &x1};
    for (std::size_t lane = 0; lane < 2; ++lane) {
        Biquad b{q.b0[lane], q.b1[lane], q.b2[lane], q.a1[lane],
                 q.a2[lane], q.s1[lane], q.s2[lane]};
        *x[lane] = b.step(*x[lane]);
        q.s1[lane] = b.s1;
        q.s2[lane] = b.s2;
    }
}
#endif

#if defined(__SSE2__)
// m ? a : b, lane by lane.
[[gnu::always_inline]] inline __m128d select(__m128d m, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
}

// hold() for two bands at once, their Hilbert outputs (a, b) in p and q,
// without a branch: every case is computed and the comparisons pick one.
[[gnu::always_inline]] inline __m128d hold_two(__m128d p, __m128d q, __m128d held,
                                               __m128d release) {
    const __m128d pp = _mm_mul_pd(p, p);
    const __m128d qq = _mm_mul_pd(q, q);
    const __m128d env = _mm_sqrt_pd(_mm_add_pd(_mm_unpacklo_pd(pp, qq), _mm_unpackhi_pd(pp, qq)));
    const __m128d released = _mm_mul_pd(held, release);
    const __m128d fallen = select(_mm_cmpunord_pd(released, released), env,
                                  select(_mm_cmplt_pd(env, released), released, env));
    const __m128d near = _mm_cmpge_pd(env, _mm_mul_pd(_mm_set1_pd(0.9999), held));
    return select(_mm_cmpge_pd(env, held), env, select(near, held, fallen));
}

#endif

}  // namespace sorn::dsp::detail
