/*
 * Filters a block through two chains of first-order allpass sections per pair, one chain in each
 * SIMD lane, for several pairs at once. The constructor fits the prototype coefficients to the
 * sample rate. run_together gathers the pairs' states, sends the block back and forth between two
 * buffers, a group of sections per pass, and scatters the states back. Those states carry over
 * from one call to the next, so a signal's blocks must come in order. snap_below clears small
 * leftovers in them between blocks.
 */
#include "sorn/dsp/hilbert_pair.h"

#include <cmath>
#include <numbers>

#include "band_kernels.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

namespace {

// Prototype values p = 1 − a of the two chains, input to output, laid out for
// a band edge of 15 Hz at 96 kHz.
constexpr double kPrototypeA[HilbertPair::kSections] = {0.000564613, 0.002548021, 0.008886837,
                                                        0.030066892, 0.09916807,  0.304198405,
                                                        0.784589195, 1.644946528};
constexpr double kPrototypeB[HilbertPair::kSections] = {0.000146792, 0.001292153, 0.004793975,
                                                        0.016380153, 0.054873788, 0.17617061,
                                                        0.502879159, 1.15269441};

// tan(π / 6400): the prototype's own edge.
constexpr double kPrototypeEdgeTan = 0.0004908738915499286;

// Maps p through w = (1 − a) / (1 + a), where moving the band edge is a plain multiplication by
// scale, and back. At scale 1 the result is p − 1 = −a: p = 1.644946528 gives w ≈ 4.633 and a
// coefficient of about 0.644947.
double coefficient(double p, double scale) {
    const double w = scale * p / (2.0 - p);
    return (w - 1.0) / (w + 1.0);
}

}  // namespace

double HilbertPair::lower_edge(double sample_rate) {
    return sample_rate < 46000.0 ? 20.0 : 15.0;
}

HilbertPair::HilbertPair(double sample_rate) {
    const double theta = std::numbers::pi * lower_edge(sample_rate) / sample_rate;
    // At 96 kHz theta is π / 6400 and scale is 1, so the prototype is used as it stands; at 44.1
    // kHz, with the 20 Hz edge, scale is about 2.9.
    const double scale = std::tan(theta) / kPrototypeEdgeTan;
    for (std::size_t i = 0; i < kSections; ++i) {
        c_[i][0] = coefficient(kPrototypeA[i], scale);
        c_[i][1] = coefficient(kPrototypeB[i], scale);
    }
}

namespace {

// Sections kGroup at a time over the block: each loop then carries kGroup
// recurrences per pair, which overlap, and for six pairs the states still
// fit the sixteen registers.
template <std::size_t N>
void allpass_passes_sse2(const double* c, double* y1, double* lanes, double* scratch,
                         std::size_t count) {
    constexpr std::size_t kGroup = 2;
    // Doubles per sample slot: N pairs of two lanes. Slot 0 holds the previous input and samples 1
    // to count follow, so each buffer needs (count + 1) · 2N doubles, 16-byte aligned.
    constexpr std::size_t kSlot = 2 * N;
    static_assert((HilbertPair::kSections / kGroup) % 2 == 0, "the result must end in lanes");
    double* src = lanes;
    double* dst = scratch;
    for (std::size_t s0 = 0; s0 < HilbertPair::kSections; s0 += kGroup) {
        simd::F64x2 y[kGroup][N];
        for (std::size_t g = 0; g < kGroup; ++g) {
            for (std::size_t k = 0; k < N; ++k) {
                y[g][k] = simd::load(y1 + kSlot * (s0 + g) + 2 * k);
            }
        }
        // The next group's previous input at the first sample: the previous
        // output of this group's last section.
        for (std::size_t k = 0; k < N; ++k) {
            // Must come before the loop, which advances y to the block's last sample.
            simd::store(dst + 2 * k, y[kGroup - 1][k]);
        }
        for (std::size_t j = 1; j <= count; ++j) {
            for (std::size_t k = 0; k < N; ++k) {
                simd::F64x2 in = simd::load(src + kSlot * j + 2 * k);
                simd::F64x2 previous_in = simd::load(src + kSlot * (j - 1) + 2 * k);
                for (std::size_t g = 0; g < kGroup; ++g) {
                    const simd::F64x2 old = y[g][k];
                    const simd::F64x2 out =
                        simd::load(c + kSlot * (s0 + g) + 2 * k) * (in - old) + previous_in;
                    y[g][k] = out;
                    previous_in = old;
                    in = out;
                }
                simd::store(dst + kSlot * j + 2 * k, in);
            }
        }
        for (std::size_t g = 0; g < kGroup; ++g) {
            for (std::size_t k = 0; k < N; ++k) {
                simd::store(y1 + kSlot * (s0 + g) + 2 * k, y[g][k]);
            }
        }
        // Eight sections in groups of two take four passes, writing scratch, lanes, scratch,
        // lanes.
        double* const t = src;
        src = dst;
        dst = t;
    }
}

}  // namespace

bool HilbertPair::avx_supported() {
#if defined(SORN_DSP_AVX)
    static const bool supported = __builtin_cpu_supports("avx");
    return supported;
#else
    return false;
#endif
}

template <std::size_t N>
void HilbertPair::run_together(HilbertPair* const (&pairs)[N], double* lanes, double* scratch,
                               std::size_t count, VectorIsa isa) {
    if (count == 0) {
        return;
    }
    // The states gathered where the kernels keep them; the chains' previous
    // input goes into slot 0 as the first sample's previous input.
    alignas(32) double c[kSections * N * 2];
    alignas(32) double y1[kSections * N * 2];
    for (std::size_t i = 0; i < kSections; ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            for (std::size_t lane = 0; lane < 2; ++lane) {
                // Ordered by section, pair, lane: with N = 3, section 1 of pair 2 starts at 2 · (3
                // · 1 + 2) = 10.
                c[2 * (N * i + k) + lane] = pairs[k]->c_[i][lane];
                y1[2 * (N * i + k) + lane] = pairs[k]->y1_[i][lane];
            }
        }
    }
    double last_in[N];
    for (std::size_t k = 0; k < N; ++k) {
        lanes[2 * k] = pairs[k]->x1_[0];
        lanes[2 * k + 1] = pairs[k]->x1_[1];
        // Read before the passes, which overwrite lanes with output. Only the first lane is kept,
        // for both chains, so the caller must put the same sample in both.
        last_in[k] = lanes[2 * (N * count + k)];
    }
#if defined(SORN_DSP_AVX)
    if (isa == VectorIsa::Avx) {
        detail::allpass_passes_avx(N, c, y1, lanes, scratch, count);
    } else {
        allpass_passes_sse2<N>(c, y1, lanes, scratch, count);
    }
#else
    (void)isa;
    allpass_passes_sse2<N>(c, y1, lanes, scratch, count);
#endif
    for (std::size_t i = 0; i < kSections; ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            for (std::size_t lane = 0; lane < 2; ++lane) {
                pairs[k]->y1_[i][lane] = y1[2 * (N * i + k) + lane];
            }
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        pairs[k]->x1_[0] = last_in[k];
        pairs[k]->x1_[1] = last_in[k];
    }
}

// One detector's three bands, and two detectors' six.
template void HilbertPair::run_together<3>(HilbertPair* const (&)[3], double*, double*, std::size_t,
                                           VectorIsa);
// The template's body is visible only here, so another N needs its own instantiation to link.
template void HilbertPair::run_together<6>(HilbertPair* const (&)[6], double*, double*, std::size_t,
                                           VectorIsa);

bool HilbertPair::snap_below(double level) {
    bool all_zero = true;
    const auto snap = [&](double& v) {
        if (std::fabs(v) < level) {
            v = 0.0;
        }
        // Tested after the snap, and for every value without an early exit. A NaN is neither
        // snapped nor zero, so it makes the result false.
        all_zero = all_zero && v == 0.0;
    };
    for (auto& section : y1_) {
        snap(section[0]);
        snap(section[1]);
    }
    snap(x1_[0]);
    snap(x1_[1]);
    return all_zero;
}

}  // namespace sorn::dsp
