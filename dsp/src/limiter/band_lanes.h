#pragma once
// What the band detector's single steps and its block forms share: the snap
// of silent states and the two-lane forms of a crossover stage and of the
// held envelope (always inlined, so that a caller built for AVX gets the AVX
// encoding of the same operations).

#include <cstddef>
#include <cstdint>

#include "sorn/dsp/biquad.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp::detail {

// While the input stays under the snap level, every kSnapPeriod-th sample
// sets the states under it to zero. No state of these filters falls from the
// snap level to a subnormal value within that many samples, and checking the
// seventy states on every sample would cost more than the filters.
inline constexpr double kSnapLevel = 1e-30;
inline constexpr std::uint32_t kSnapPeriod = 32;

// The two lanes of Biquad::step at once.
template <typename Stage>
[[gnu::always_inline]] inline simd::F64x2 step_lanes(Stage& q, simd::F64x2 x) {
    const simd::F64x2 y = simd::load(q.b0) * x + simd::load(q.s1);
    simd::store(q.s1, simd::load(q.b1) * x - simd::load(q.a1) * y + simd::load(q.s2));
    simd::store(q.s2, simd::load(q.b2) * x - simd::load(q.a2) * y);
    return y;
}

// hold() for two bands at once, their Hilbert outputs (a, b) in p and q,
// without a branch: every case is computed and the comparisons pick one.
[[gnu::always_inline]] inline simd::F64x2 hold_two(simd::F64x2 p, simd::F64x2 q, simd::F64x2 held,
                                                   simd::F64x2 release) {
    const simd::F64x2 pp = p * p;
    const simd::F64x2 qq = q * q;
    const simd::F64x2 env = simd::sqrt(simd::lows(pp, qq) + simd::highs(pp, qq));
    const simd::F64x2 released = held * release;
    // max(env, released), and env where released is NaN: released > env ?
    // released : env gives both.
    const simd::F64x2 fallen = simd::max(released, env);
    const simd::F64x2 near = simd::at_least(env, simd::splat(0.9999) * held);
    return simd::select(simd::at_least(env, held), env, simd::select(near, held, fallen));
}

}  // namespace sorn::dsp::detail
