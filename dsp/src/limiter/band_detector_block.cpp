// The band detector's block forms: stretches of a block run stage by stage
// (crossovers, Hilbert sections, held envelopes), each stage carrying only its
// own recurrences from sample to sample; the samples that may reset or snap a
// detector take the single step.

#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "band_kernels.h"
#include "band_lanes.h"

namespace sorn::dsp {

using detail::kSnapLevel;
using detail::kSnapPeriod;
#if defined(__SSE2__)
using detail::hold_two;
#endif
#if !defined(__SSE2__)
using detail::step_lanes;
#endif

namespace {

// Builds the elements straight from the detectors by expanding the index pack, {*detectors[0],
// *detectors[1]} for N = 2, so BandDetector needs no default constructor.
template <std::size_t N, std::size_t... K>
std::array<BandDetector, N> copies(BandDetector* const (&detectors)[N], std::index_sequence<K...>) {
    return {*detectors[K]...};
}

template <std::size_t N>
bool all_zero(const double* frame) {
    bool zero = true;
    for (std::size_t k = 0; k < N; ++k) {
        zero = zero && frame[k] == 0.0;
    }
    return zero;
}

}  // namespace

// Counts how many frames from the start can run as a block: it stops before a frame with a
// non-finite input and before one that would complete a snap period. silent returns the counters
// as they stand after just those frames; the detectors are left unchanged.
template <std::size_t N>
std::size_t BandDetector::plain_run(BandDetector* const (&detectors)[N], const double* frames,
                                    std::size_t limit, std::uint32_t (&silent)[N]) {
    std::uint32_t count[N];
    for (std::size_t k = 0; k < N; ++k) {
        count[k] = silent[k] = detectors[k]->silent_;
    }
    for (std::size_t j = 0; j < limit; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            const double x = frames[N * j + k];
            if (!std::isfinite(x)) {
                return j;
            }
            // Must follow the counting rule of step_inline(), or a snap would fall inside a
            // stretch. With a period of 32 and silent_ at 30, the first quiet frame counts to 31
            // and the second stops the run, so the result is 1 and silent holds 31.
            if (!(std::fabs(x) < kSnapLevel)) {
                count[k] = 0;
            } else if (++count[k] == kSnapPeriod) {
                return j;
            }
        }
        // Taken over only once the whole frame has passed: with two channels, the second may stop
        // a frame that the first has already counted.
        for (std::size_t k = 0; k < N; ++k) {
            silent[k] = count[k];
        }
    }
    return limit;
}

// Runs the held envelopes over the Hilbert outputs and writes low + mid + high of each channel to
// sums. A non-finite sum does not end the loop; the result is then false, and the caller has to
// discard the held values and sums.
template <std::size_t N>
bool BandDetector::hold_run(BandDetector* const (&detectors)[N], const double* lanes,
                            std::size_t count, double* sums) {
    constexpr std::size_t kSlot = 3 * N * 2;
#if defined(__SSE2__)
    if constexpr (N == 2) {
        // The six bands as (L low, L mid), (L high, R low), (R mid, R high).
        BandDetector& l = *detectors[0];
        BandDetector& r = *detectors[1];
        __m128d held[3] = {_mm_set_pd(l.bands_[1].held, l.bands_[0].held),
                           _mm_set_pd(r.bands_[0].held, l.bands_[2].held),
                           _mm_set_pd(r.bands_[2].held, r.bands_[1].held)};
        const __m128d release[3] = {_mm_set_pd(l.release_[1], l.release_[0]),
                                    _mm_set_pd(r.release_[0], l.release_[2]),
                                    _mm_set_pd(r.release_[2], r.release_[1])};
        __m128d bad = _mm_setzero_pd();
        for (std::size_t j = 0; j < count; ++j) {
            const double* const at = lanes + kSlot * j;
            // Vector m covers two bands of two values, hence the step of 4: m = 1 reads L high at
            // 4 and R low at 6. The aligned loads need a 16-byte aligned buffer, which slots of 96
            // bytes preserve.
            for (std::size_t m = 0; m < 3; ++m) {
                held[m] = hold_two(_mm_load_pd(at + 4 * m), _mm_load_pd(at + 4 * m + 2), held[m],
                                   release[m]);
            }
            // (low + mid) + high for both channels at once.
            const __m128d low = _mm_shuffle_pd(held[0], held[1], 0b10);
            // Bit 0 of the mask picks the lane of the first operand, bit 1 that of the second:
            // 0b01 takes L mid from the top of held[0] and R mid from the bottom of held[2].
            const __m128d mid = _mm_shuffle_pd(held[0], held[2], 0b01);
            const __m128d high = _mm_shuffle_pd(held[1], held[2], 0b10);
            const __m128d sum = _mm_add_pd(_mm_add_pd(low, mid), high);
            _mm_storeu_pd(sums + 2 * j, sum);
            // The difference is 0 for a finite sum and NaN for an infinity or NaN, so the
            // unordered comparison marks just the bad lanes.
            const __m128d zero_if_finite = _mm_sub_pd(sum, sum);
            bad = _mm_or_pd(bad, _mm_cmpunord_pd(zero_if_finite, zero_if_finite));
        }
        l.bands_[0].held = _mm_cvtsd_f64(held[0]);
        l.bands_[1].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[0], held[0]));
        l.bands_[2].held = _mm_cvtsd_f64(held[1]);
        r.bands_[0].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[1], held[1]));
        r.bands_[1].held = _mm_cvtsd_f64(held[2]);
        r.bands_[2].held = _mm_cvtsd_f64(_mm_unpackhi_pd(held[2], held[2]));
        return _mm_movemask_pd(bad) == 0;
    }
#endif
    bool finite = true;
    for (std::size_t j = 0; j < count; ++j) {
        const double* const at = lanes + kSlot * j;
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            const double* const ab = at + 6 * k;
            const double low = d.hold(0, {ab[0], ab[1]});
            const double mid = d.hold(1, {ab[2], ab[3]});
            const double high = d.hold(2, {ab[4], ab[5]});
            const double sum = low + mid + high;
            finite = finite && std::isfinite(sum);
            sums[N * j + k] = sum;
        }
    }
    return finite;
}

// Runs the four crossover stages over the frames and writes each band signal twice, into both
// places of its (a, b) pair, as input for HilbertPair::run_together. Of the detectors only the
// filter states change here; at_rest_ and silent_ are left to the caller.
template <std::size_t N>
void BandDetector::split_run(BandDetector* const (&detectors)[N], const double* frames,
                             std::size_t count, double* lanes, VectorIsa isa) {
#if defined(SORN_DSP_AVX)
    if (N == 2 && isa == VectorIsa::Avx) {
        SplitStage* const stages[4][2] = {
            {&detectors[0]->split150_[0], &detectors[1]->split150_[0]},
            {&detectors[0]->split150_[1], &detectors[1]->split150_[1]},
            {&detectors[0]->split1500_[0], &detectors[1]->split1500_[0]},
            {&detectors[0]->split1500_[1], &detectors[1]->split1500_[1]}};
        // Per stage, five coefficients and two states of four lanes each: L low, L high, R low, R
        // high. The a1 of stage 2 for R high is thus coef[40 + 12 + 3] = coef[55].
        double coef[4 * 5 * 4];
        double state[4 * 2 * 4];
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                const SplitStage& q = *stages[i][k];
                for (std::size_t lane = 0; lane < 2; ++lane) {
                    const std::size_t at = 2 * k + lane;
                    coef[20 * i + at] = q.b0[lane];
                    coef[20 * i + 4 + at] = q.b1[lane];
                    coef[20 * i + 8 + at] = q.b2[lane];
                    coef[20 * i + 12 + at] = q.a1[lane];
                    coef[20 * i + 16 + at] = q.a2[lane];
                    state[8 * i + at] = q.s1[lane];
                    state[8 * i + 4 + at] = q.s2[lane];
                }
            }
        }
        detail::split_pair_avx(coef, state, frames, count, lanes);
        // Without this copy back the next stretch would start from the old states.
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                for (std::size_t lane = 0; lane < 2; ++lane) {
                    stages[i][k]->s1[lane] = state[8 * i + 2 * k + lane];
                    stages[i][k]->s2[lane] = state[8 * i + 4 + 2 * k + lane];
                }
            }
        }
        return;
    }
#else
    (void)isa;
#endif
#if defined(__SSE2__)
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        SplitStage* const stages[4] = {&d.split150_[0], &d.split150_[1], &d.split1500_[0],
                                       &d.split1500_[1]};
        // The states in registers over the block; each stage is step_lanes.
        __m128d s1[4];
        __m128d s2[4];
        for (std::size_t i = 0; i < 4; ++i) {
            s1[i] = _mm_load_pd(stages[i]->s1);
            s2[i] = _mm_load_pd(stages[i]->s2);
        }
        const auto stage = [&](std::size_t i, __m128d x) {
            const SplitStage& q = *stages[i];
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(q.b0), x), s1[i]);
            // s1 needs the s2 of the previous sample, so it is updated before s2; swapping the two
            // would feed it the new value.
            s1[i] = _mm_add_pd(
                _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b1), x), _mm_mul_pd(_mm_load_pd(q.a1), y)),
                s2[i]);
            s2[i] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(q.b2), x), _mm_mul_pd(_mm_load_pd(q.a2), y));
            return y;
        };
        for (std::size_t j = 0; j < count; ++j) {
            __m128d lr = stage(0, _mm_set1_pd(frames[N * j + k]));
            lr = stage(1, lr);  // (low, rest)
            __m128d mh = stage(2, _mm_unpackhi_pd(lr, lr));
            mh = stage(3, mh);  // (mid, high)
            // With N = 2, frame 1 of detector 1 lands at 2·(6 + 3) = 18, which is 12 for one whole
            // slot plus 6 for the first detector's bands.
            double* const at = lanes + 2 * (3 * N * j + 3 * k);
            _mm_store_pd(at, _mm_unpacklo_pd(lr, lr));
            _mm_store_pd(at + 2, _mm_unpacklo_pd(mh, mh));
            _mm_store_pd(at + 4, _mm_unpackhi_pd(mh, mh));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            _mm_store_pd(stages[i]->s1, s1[i]);
            _mm_store_pd(stages[i]->s2, s2[i]);
        }
    }
#else
    for (std::size_t j = 0; j < count; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            BandDetector& d = *detectors[k];
            double low = frames[N * j + k];
            double rest = low;
            step_lanes(d.split150_[0], low, rest);
            step_lanes(d.split150_[1], low, rest);
            double mid = rest;
            double high = rest;
            step_lanes(d.split1500_[0], mid, high);
            step_lanes(d.split1500_[1], mid, high);
            double* const at = lanes + 2 * (3 * N * j + 3 * k);
            at[0] = at[1] = low;
            at[2] = at[3] = mid;
            at[4] = at[5] = high;
        }
    }
#endif
}

// Takes the block in three ways: zeros at rest are only counted, frames that may reset or snap go
// singly, and the others run in stretches. sums must not overlap frames, because a replayed
// stretch reads its frames again after hold_run() has written sums.
template <std::size_t N>
void BandDetector::sums_together(BandDetector* const (&detectors)[N], const double* frames,
                                 std::size_t count, double* sums, VectorIsa isa) {
    // A stretch's band signals and Hilbert outputs, sample j in slot j + 1
    // (see HilbertPair::run_together): 12 KiB for two channels.
    constexpr std::size_t kStretch = 64;
    constexpr std::size_t kSlot = 3 * N * 2;
    alignas(32) double lanes[(kStretch + 1) * kSlot];
    alignas(32) double scratch[(kStretch + 1) * kSlot];
    HilbertPair* pairs[3 * N];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t band = 0; band < 3; ++band) {
            // These pointers stay good when a detector is reset or restored, since both assign
            // into the same object.
            pairs[3 * k + band] = &detectors[k]->hilbert_[band];
        }
    }
    // Does for one frame what step() and step_pair() do, the rest shortcut included, so single
    // frames and stretches can follow each other in any order.
    const auto one_frame = [&](std::size_t i) {
        double x[N];
        bool rest = true;
        for (std::size_t k = 0; k < N; ++k) {
            x[k] = frames[N * i + k];
            rest = rest && detectors[k]->at_rest_ && x[k] == 0.0;
        }
        if (rest) {
            for (std::size_t k = 0; k < N; ++k) {
                detectors[k]->rest_step();
                sums[N * i + k] = 0.0;
            }
            return;
        }
        BandLevels out[N];
        step_together(detectors, x, out);
        for (std::size_t k = 0; k < N; ++k) {
            sums[N * i + k] = out[k].low + out[k].mid + out[k].high;
        }
    };
    std::size_t i = 0;
    while (i < count) {
        const double* const f = frames + N * i;
        bool rest = true;
        for (std::size_t k = 0; k < N; ++k) {
            rest = rest && detectors[k]->at_rest_;
        }
        if (rest) {
            // At rest, a run of exact zeros only counts on the silent run.
            std::size_t zeros = 0;
            while (i + zeros < count && all_zero<N>(frames + N * (i + zeros))) {
                ++zeros;
            }
            if (zeros > 0) {
                std::fill(sums + N * i, sums + N * (i + zeros), 0.0);
                // Taking the remainder first keeps the addition small: with a period of 32,
                // silent_ = 20 and 50 zeros give (20 + 18) % 32 = 6, the same as counting one by
                // one.
                for (std::size_t k = 0; k < N; ++k) {
                    // rest_step() `zeros` times: the count wraps at the period.
                    detectors[k]->silent_ = static_cast<std::uint32_t>(
                        (detectors[k]->silent_ + zeros % kSnapPeriod) % kSnapPeriod);
                }
                i += zeros;
                continue;
            }
        }
        std::uint32_t silent[N];
        const std::size_t n = plain_run(detectors, f, std::min(kStretch, count - i), silent);
        // 0 means that this very frame needs the single step; it moves i on by one, so the loop
        // cannot stall.
        if (n == 0) {
            one_frame(i);
            ++i;
            continue;
        }
        // A non-finite band out of finite input (an overflow) resets its
        // detector: then the stretch runs again frame by frame from here.
        const std::array<BandDetector, N> saved = copies(detectors, std::make_index_sequence<N>());
        // The order is fixed: the split fills the slots, the Hilbert filters turn them into (a, b)
        // in the same buffer, and the hold reads them there.
        split_run(detectors, f, n, lanes + kSlot, isa);
        HilbertPair::run_together(pairs, lanes, scratch, n, isa);
        const bool finite = hold_run(detectors, lanes + kSlot, n, sums + N * i);
        if (finite) {
            // No snap within the stretch: plain_run stops before one.
            for (std::size_t k = 0; k < N; ++k) {
                // The block stages do not touch these two fields, so the counters found by
                // plain_run() are stored only now that the stretch is known to stand.
                detectors[k]->at_rest_ = false;
                detectors[k]->silent_ = silent[k];
            }
        } else {
            for (std::size_t k = 0; k < N; ++k) {
                *detectors[k] = saved[k];
            }
            // The replay overwrites the sums of the failed run. one_frame() resets the detector at
            // the sample concerned and counts on from the restored silent_.
            for (std::size_t j = 0; j < n; ++j) {
                one_frame(i + j);
            }
        }
        i += n;
    }
}

void BandDetector::step_sums(const double* x, std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detector[1] = {this};
    sums_together(detector, x, count, sums, isa);
}

// a takes the first value of each frame and b the second. They must be two different detectors, or
// both channels would step the same states.
void BandDetector::step_pair_sums(BandDetector& a, BandDetector& b, const double* frames,
                                  std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detectors[2] = {&a, &b};
    sums_together(detectors, frames, count, sums, isa);
}

}  // namespace sorn::dsp
