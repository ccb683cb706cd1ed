#pragma once
// A Hilbert transformer made of two chains of eight first-order allpass
// sections. Fed the same signal, the outputs of chain A and chain B stay 90°
// apart (within about 0.1°) from the lower band edge (20 Hz below 46 kHz,
// 15 Hz from there up) to 18 kHz, both at unit magnitude, so √(A² + B²) is the
// ripple-free instantaneous amplitude of a tone.
// Plain value, no allocation; step() is real-time safe.

#include <cstddef>

#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

// The vector instructions a block of filters may run with: SSE2 always (the
// x86-64 base), AVX where the processor has it and the build carries it.
// Both perform the same IEEE operations in the same order: the same bits.
enum class VectorIsa { Sse2, Avx };

class HilbertPair {
public:
    static constexpr std::size_t kSections = 8;

    struct Output {
        double a;
        double b;
    };

    // Designs both chains for fs (sixteen tangents); all states at rest.
    explicit HilbertPair(double sample_rate);

    // Each section computes y = c·(x − y1) + x1, then x1 ← x, y1 ← y.
    Output step(double x) {
        HilbertPair* const pair[1] = {this};
        const double in[1] = {x};
        Output out[1];
        step_together(pair, in, out);
        return out[0];
    }

    // Steps N distinct pairs, pair k fed x[k], section by section across the
    // pairs: the independent chains then overlap in the processor instead of
    // waiting on one another. Each pair computes exactly what step() does.
    template <std::size_t N>
    static void step_together(HilbertPair* const (&pairs)[N], const double (&x)[N],
                              Output (&out)[N]);

    // Runs N distinct pairs over `count` samples in place. Sample j sits in
    // slot j + 1 of `lanes`, a slot holding two doubles per pair: on entry
    // both of pair k's are its input, on return its outputs (a, b). Each
    // pair computes exactly what step() would, sample by sample, but a few
    // sections at a time run over the whole block, so that the loop carries
    // nothing but those sections' own recurrences. `scratch` is as large as
    // `lanes` ((count + 1) slots); slot 0 of both is working space.
    template <std::size_t N>
    static void run_together(HilbertPair* const (&pairs)[N], double* lanes, double* scratch,
                             std::size_t count, VectorIsa isa);

    // Whether this build and processor can run blocks with AVX.
    static bool avx_supported();
    // AVX when supported, else SSE2.
    static VectorIsa best_isa() { return avx_supported() ? VectorIsa::Avx : VectorIsa::Sse2; }

    // Sets every state whose magnitude is under `level` to exact zero;
    // returns whether all states are then zero.
    bool snap_below(double level);

    // Lower edge of the 90° band for this sample rate, in Hz.
    static double lower_edge(double sample_rate);

    // Section coefficients, input to output.
    double coefficient_a(std::size_t section) const { return c_[section][0]; }
    double coefficient_b(std::size_t section) const { return c_[section][1]; }

private:
    // Section i of chain A in lane 0 and of chain B in lane 1, so that one
    // SSE2 operation steps both chains with exactly the scalar arithmetic.
    // A section's previous input is the previous output of the section before
    // it, so only the chains' previous input x1_ (the same in both lanes) and
    // each section's previous output are kept.
    alignas(16) double c_[kSections][2]{};
    alignas(16) double y1_[kSections][2]{};
    alignas(16) double x1_[2]{};
};

// Always inlined, so that a caller built for AVX gets the AVX encoding.
template <std::size_t N>
[[gnu::always_inline]] inline void HilbertPair::step_together(HilbertPair* const (&pairs)[N],
                                                              const double (&x)[N],
                                                              Output (&out)[N]) {
    simd::F64x2 in[N];
    simd::F64x2 previous_in[N];
    for (std::size_t k = 0; k < N; ++k) {
        in[k] = simd::splat(x[k]);
        previous_in[k] = simd::load(pairs[k]->x1_);
        simd::store(pairs[k]->x1_, in[k]);
    }
    for (std::size_t i = 0; i < kSections; ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            HilbertPair& p = *pairs[k];
            const simd::F64x2 y1 = simd::load(p.y1_[i]);
            const simd::F64x2 y = simd::load(p.c_[i]) * (in[k] - y1) + previous_in[k];
            simd::store(p.y1_[i], y);
            previous_in[k] = y1;
            in[k] = y;
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        out[k] = {simd::low(in[k]), simd::high(in[k])};
    }
}

}  // namespace sorn::dsp
