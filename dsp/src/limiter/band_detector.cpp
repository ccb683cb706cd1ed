/*
 * Splits a signal into low, mid and high bands, takes each band's magnitude from a Hilbert pair
 * and holds it with an instant rise and a per-band release. A step runs two cascaded stages at the
 * lower crossover, two at the upper one on what is left, the Hilbert pairs and then the held
 * envelopes, whose states stay in the detector between calls. Afterwards a non-finite result
 * restarts the detector, and a long enough run of near-silent samples snaps tiny states to zero.
 * Once the states are exactly zero, zero input skips the chain and only advances the silent count.
 */
#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <cmath>

#include "band_kernels.h"
#include "band_lanes.h"

namespace sorn::dsp {

using detail::hold_two;
using detail::kSnapLevel;
using detail::kSnapPeriod;
using detail::step_lanes;

// Lane 0 holds the low filter and lane 1 the high one, so a single vector step advances both. The
// states are copied along with the coefficients.
BandDetector::SplitStage::SplitStage(const Biquad& low, const Biquad& high)
    : b0{low.b0, high.b0},
      b1{low.b1, high.b1},
      b2{low.b2, high.b2},
      a1{low.a1, high.a1},
      a2{low.a2, high.a2},
      s1{low.s1, high.s1},
      s2{low.s2, high.s2} {}

BandDetector::BandDetector(double sample_rate)
    : sample_rate_(sample_rate),
      hilbert_{HilbertPair(sample_rate), HilbertPair(sample_rate), HilbertPair(sample_rate)},
      split150_{SplitStage(Biquad::lowpass(sample_rate, kLowCrossover),
                           Biquad::highpass(sample_rate, kLowCrossover)),
                SplitStage(Biquad::lowpass(sample_rate, kLowCrossover),
                           Biquad::highpass(sample_rate, kLowCrossover))},
      split1500_{SplitStage(Biquad::lowpass(sample_rate, kHighCrossover),
                            Biquad::highpass(sample_rate, kHighCrossover)),
                 SplitStage(Biquad::lowpass(sample_rate, kHighCrossover),
                            Biquad::highpass(sample_rate, kHighCrossover))} {}

void BandDetector::reset() {
    // The release factors are settings, not signal state, and assigning a fresh detector would
    // overwrite them, so they are set aside and put back.
    const BandRelease release = release_;
    *this = BandDetector(sample_rate_);
    release_ = release;
}

// Keeps the silent count where a full step on a zero sample would leave it, so skipping the
// filters does not shift the samples on which later snaps fall.
void BandDetector::rest_step() {
    if (++silent_ == kSnapPeriod) {
        silent_ = 0;  // the snap would find nothing to do
    }
}

// Out of line and cold: it runs once per 32 silent samples, and inlined into
// the filter loop it would only crowd it.
[[gnu::cold, gnu::noinline]] void BandDetector::snap_to_rest() {
    bool all_zero = true;
    const auto snap = [&](double& v) {
        if (std::fabs(v) < kSnapLevel) {
            v = 0.0;
        }
        // Tested after the snap, so a value just cleared counts as zero; a NaN fails both
        // comparisons and keeps the detector from resting.
        all_zero = all_zero && v == 0.0;
    };
    for (SplitStage* stages : {split150_, split1500_}) {
        for (std::size_t i = 0; i < 2; ++i) {
            for (std::size_t lane = 0; lane < 2; ++lane) {
                snap(stages[i].s1[lane]);
                snap(stages[i].s2[lane]);
            }
        }
    }
    for (HilbertPair& pair : hilbert_) {
        // snap_below stands left of the && so that it runs for every pair; the other way round,
        // one nonzero state would leave the later pairs unsnapped.
        all_zero = pair.snap_below(kSnapLevel) && all_zero;
    }
    for (BandState& band : bands_) {
        snap(band.held);
    }
    at_rest_ = all_zero;
}

// Rises at once and falls by the band's release factor per sample, but not below the current
// magnitude. With held at 1.0 and a factor of 0.999, a magnitude of 0.5 gives 0.999, 0.9995 gives
// 0.9995, and 0.99995 leaves 1.0.
double BandDetector::hold(std::size_t band, const HilbertPair::Output& ab) {
    const double env = std::sqrt(ab.a * ab.a + ab.b * ab.b);
    BandState& st = bands_[band];
    if (env >= st.held) {
        st.held = env;
    } else if (env >= 0.9999 * st.held) {
        // Within 0.01 % below: held stays.
    } else {
        const double released = st.held * release_[band];
        // A NaN product drops the old held value. std::max returns its first argument when the
        // comparison fails, so a NaN magnitude still gets through to the finite check in
        // step_inline.
        st.held = std::isnan(released) ? env : std::max(env, released);
    }
    return st.held;
}

template <std::size_t N>
[[gnu::always_inline]] inline void BandDetector::step_inline(BandDetector* const (&detectors)[N],
                                                             const double (&x)[N],
                                                             BandLevels (&out)[N]) {
    // Band signals: detector k's low, mid and high band at 3k, 3k + 1, 3k + 2.
    double bands[3 * N];
    simd::F64x2 lr[N];
    simd::F64x2 mh[N];
    for (std::size_t k = 0; k < N; ++k) {
        // Both lanes get the same input; the low lane leaves as the lowpass output, the high lane
        // as the highpass output. The next loop filters each a second time.
        lr[k] = step_lanes(detectors[k]->split150_[0], simd::splat(x[k]));
    }
    for (std::size_t k = 0; k < N; ++k) {
        lr[k] = step_lanes(detectors[k]->split150_[1], lr[k]);  // (low, rest)
    }
    for (std::size_t k = 0; k < N; ++k) {
        mh[k] = step_lanes(detectors[k]->split1500_[0], simd::high_both(lr[k]));
    }
    for (std::size_t k = 0; k < N; ++k) {
        mh[k] = step_lanes(detectors[k]->split1500_[1], mh[k]);  // (mid, high)
    }
    for (std::size_t k = 0; k < N; ++k) {
        bands[3 * k] = simd::low(lr[k]);
        bands[3 * k + 1] = simd::low(mh[k]);
        bands[3 * k + 2] = simd::high(mh[k]);
    }
    HilbertPair* pairs[3 * N];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t band = 0; band < 3; ++band) {
            pairs[3 * k + band] = &detectors[k]->hilbert_[band];
        }
    }
    HilbertPair::Output ab[3 * N];
    HilbertPair::step_together(pairs, bands, ab);
    if constexpr (N == 2) {
        // The six bands as (L low, L mid), (L high, R low), (R mid, R high).
        BandState* const l = detectors[0]->bands_;
        BandState* const r = detectors[1]->bands_;
        const BandRelease& lrel = detectors[0]->release_;
        const BandRelease& rrel = detectors[1]->release_;
        // Each load takes a and b of one Output as a pair, so b must directly follow a in that
        // type. Held values and releases must be paired in the same band order as the loads.
        const simd::F64x2 h0 =
            hold_two(simd::load_unaligned(&ab[0].a), simd::load_unaligned(&ab[1].a),
                     simd::pair(l[0].held, l[1].held), simd::pair(lrel[0], lrel[1]));
        const simd::F64x2 h1 =
            hold_two(simd::load_unaligned(&ab[2].a), simd::load_unaligned(&ab[3].a),
                     simd::pair(l[2].held, r[0].held), simd::pair(lrel[2], rrel[0]));
        const simd::F64x2 h2 =
            hold_two(simd::load_unaligned(&ab[4].a), simd::load_unaligned(&ab[5].a),
                     simd::pair(r[1].held, r[2].held), simd::pair(rrel[1], rrel[2]));
        simd::store_low(&l[0].held, h0);
        simd::store_high(&l[1].held, h0);
        simd::store_low(&l[2].held, h1);
        simd::store_high(&r[0].held, h1);
        simd::store_low(&r[1].held, h2);
        simd::store_high(&r[2].held, h2);
        out[0] = {l[0].held, l[1].held, l[2].held};
        out[1] = {r[0].held, r[1].held, r[2].held};
    } else {
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            out[k] = {d.hold(0, ab[3 * k]), d.hold(1, ab[3 * k + 1]), d.hold(2, ab[3 * k + 2])};
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        // A non-finite sample reaches every band on the same step and would
        // stay in the filter states for good; start again from rest instead.
        // Finite input of any real level never gets here.
        if (!std::isfinite(out[k].low + out[k].mid + out[k].high)) {
            // The levels in out[k] stay as computed, so the caller still sees the non-finite
            // sample; the next one starts from rest.
            d.reset();
            continue;
        }
        d.at_rest_ = false;
        if (!(std::fabs(x[k]) < kSnapLevel)) {
            d.silent_ = 0;
        } else if (++d.silent_ == kSnapPeriod) {
            d.silent_ = 0;
            d.snap_to_rest();
            out[k] = {d.bands_[0].held, d.bands_[1].held, d.bands_[2].held};
        }
    }
}

template <std::size_t N>
void BandDetector::step_together(BandDetector* const (&detectors)[N], const double (&x)[N],
                                 BandLevels (&out)[N]) {
    step_inline(detectors, x, out);
}

#if defined(SORN_DSP_AVX)
// The same step of two detectors with the AVX encoding of the very same
// 128-bit operations: three-operand forms spare the register copies that
// make up a good part of the SSE2 code.
struct BandDetectorAvx {
    // Only for a CPU known to have AVX. step_inline has to be inlined here: as a separate function
    // it would keep the baseline encoding.
    [[gnu::target("avx")]] static void step_pair(BandDetector* const (&detectors)[2],
                                                 const double (&x)[2], BandLevels (&out)[2]) {
        BandDetector::step_inline(detectors, x, out);
    }
};
#endif

// The block forms call both versions from another source file, where the template's body is not
// visible.
template void BandDetector::step_together<1>(BandDetector* const (&)[1], const double (&)[1],
                                             BandLevels (&)[1]);
template void BandDetector::step_together<2>(BandDetector* const (&)[2], const double (&)[2],
                                             BandLevels (&)[2]);

BandLevels BandDetector::step(double x) {
    // At rest, a zero input leaves every state zero and gives zero bands.
    if (at_rest_ && x == 0.0) {
        rest_step();
        return {0.0, 0.0, 0.0};
    }
    BandDetector* const detector[1] = {this};
    const double in[1] = {x};
    BandLevels out[1];
    step_together(detector, in, out);
    return out[0];
}

void BandDetector::step_pair(BandDetector& a, BandDetector& b, double xa, double xb, BandLevels& la,
                             BandLevels& lb, VectorIsa isa) {
    // The shortcut needs both detectors at rest. If one still rings, the other takes the full step
    // too, which leaves its zeros unchanged.
    if (a.at_rest_ && xa == 0.0 && b.at_rest_ && xb == 0.0) {
        a.rest_step();
        b.rest_step();
        la = lb = {0.0, 0.0, 0.0};
        return;
    }
    BandDetector* const detectors[2] = {&a, &b};
    const double in[2] = {xa, xb};
    BandLevels out[2];
#if defined(SORN_DSP_AVX)
    if (isa == VectorIsa::Avx) {
        BandDetectorAvx::step_pair(detectors, in, out);
    } else {
        step_together(detectors, in, out);
    }
#else
    (void)isa;
    step_together(detectors, in, out);
#endif
    la = out[0];
    lb = out[1];
}

}  // namespace sorn::dsp
