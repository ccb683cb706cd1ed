// The band detector's block forms: stretches of a block run stage by stage
// (crossovers, Hilbert sections, held envelopes), each stage carrying only its
// own recurrences from sample to sample; the samples that may reset or snap a
// detector take the single step.

#include "sorn/dsp/band_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "band_kernels.h"
#include "band_lanes.h"

namespace sorn::dsp {

using detail::hold_two;
using detail::kSnapLevel;
using detail::kSnapPeriod;

namespace {

// Expanding the pack copy-constructs each element in place, so the array needs no default
// constructor from BandDetector.
template <std::size_t N, std::size_t... K>
std::array<BandDetector, N> copies(BandDetector* const (&detectors)[N], std::index_sequence<K...>) {
    return {*detectors[K]...};
}

// A negative zero counts as zero here, a NaN does not.
template <std::size_t N>
bool all_zero(const double* frame) {
    bool zero = true;
    for (std::size_t k = 0; k < N; ++k) {
        zero = zero && frame[k] == 0.0;
    }
    return zero;
}

// Whether kSnapLevel <= |x| <= the largest double for every one of the
// `count` samples (false for a NaN).
bool all_loud(const double* x, std::size_t count) {
    const simd::F64x2 lowest = simd::splat(kSnapLevel);
    const simd::F64x2 highest = simd::splat(std::numeric_limits<double>::max());
    // An all-ones mask to start from, as 0 equals 0 in both lanes. It also makes an empty range
    // count as loud, which plain_run allows for.
    simd::F64x2 loud = simd::equal(simd::zeros(), simd::zeros());
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const simd::F64x2 a = simd::abs(simd::load_unaligned(x + i));
        // The second comparison fails for infinity. A failure in either lane stays in the mask to
        // the end, as there is no early exit.
        loud = simd::both(loud, simd::both(simd::at_least(a, lowest), simd::at_least(highest, a)));
    }
    bool all = simd::lane_bits(loud) == 3;
    for (; i < count; ++i) {
        const double a = std::fabs(x[i]);
        all = all && a >= kSnapLevel && a <= std::numeric_limits<double>::max();
    }
    return all;
}

}  // namespace

// Returns how many leading frames, at most limit, can run stage by stage. It stops before a frame
// that holds a non-finite sample or would complete a silent period, since those may reset or snap.
// The detectors are only read; silent receives the counts as they stand after the returned frames.
// With a period of 32 and a count of 30, three quiet frames give a result of 1 and a count of 31,
// because the second frame would reach 32.
template <std::size_t N>
std::size_t BandDetector::plain_run(BandDetector* const (&detectors)[N], const double* frames,
                                    std::size_t limit, std::uint32_t (&silent)[N], VectorIsa isa) {
    // The usual stretch: every sample finite and over the snap level, so
    // each resets its silent run. Checked without a branch per sample.
#if defined(SORN_DSP_AVX)
    const bool loud = isa == VectorIsa::Avx ? detail::all_loud_avx(frames, N * limit, kSnapLevel)
                                            : all_loud(frames, N * limit);
#else
    (void)isa;
    const bool loud = all_loud(frames, N * limit);
#endif
    if (loud) {
        for (std::size_t k = 0; k < N; ++k) {
            // With no frames nothing has reset the run, so the present count stands.
            silent[k] = limit > 0 ? 0 : detectors[k]->silent_;
        }
        return limit;
    }
    std::uint32_t count[N];
    for (std::size_t k = 0; k < N; ++k) {
        // count runs ahead within a frame while silent follows only after whole frames, so a stop
        // at the second channel does not leave the first one's count advanced.
        count[k] = silent[k] = detectors[k]->silent_;
    }
    for (std::size_t j = 0; j < limit; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            const double x = frames[N * j + k];
            if (!std::isfinite(x)) {
                return j;
            }
            // The same test and count as in step_inline. The two must agree, or a snap would be
            // due inside a stretch, where nothing performs it.
            if (!(std::fabs(x) < kSnapLevel)) {
                count[k] = 0;
            } else if (++count[k] == kSnapPeriod) {
                return j;
            }
        }
        for (std::size_t k = 0; k < N; ++k) {
            silent[k] = count[k];
        }
    }
    return limit;
}

// Runs the held envelopes over count frames. A slot in lanes holds (a, b) for the three bands of
// the first detector, then for those of the second. sums receives low + mid + high per channel,
// and levels the bands themselves when Levels is set. Returns false when a sum was not finite; by
// then the held values, sums and levels have been written, so the caller has to undo the stretch
// and run it again.
template <std::size_t N, bool Levels>
bool BandDetector::hold_run(BandDetector* const (&detectors)[N], const double* lanes,
                            std::size_t count, double* sums, BandLevels* levels, VectorIsa isa) {
    constexpr std::size_t kSlot = 3 * N * 2;
    if constexpr (N == 2) {
        BandDetector& l = *detectors[0];
        BandDetector& r = *detectors[1];
#if defined(SORN_DSP_AVX)
        if (isa == VectorIsa::Avx) {
            double held[6];
            double release[6];
            for (std::size_t band = 0; band < 3; ++band) {
                // Here the two channels sit side by side within each band (L low, R low, L mid and
                // so on), unlike the pairs used further down.
                held[2 * band] = l.bands_[band].held;
                held[2 * band + 1] = r.bands_[band].held;
                release[2 * band] = l.release_[band];
                release[2 * band + 1] = r.release_[band];
            }
            const bool finite = detail::hold_pair_avx(release, held, lanes, count, sums, levels);
            for (std::size_t band = 0; band < 3; ++band) {
                l.bands_[band].held = held[2 * band];
                r.bands_[band].held = held[2 * band + 1];
            }
            return finite;
        }
#endif
        // The six bands as (L low, L mid), (L high, R low), (R mid, R high).
        simd::F64x2 held[3] = {simd::pair(l.bands_[0].held, l.bands_[1].held),
                               simd::pair(l.bands_[2].held, r.bands_[0].held),
                               simd::pair(r.bands_[1].held, r.bands_[2].held)};
        // Must list the bands in the same order as held, since hold_two works lane against lane.
        const simd::F64x2 release[3] = {simd::pair(l.release_[0], l.release_[1]),
                                        simd::pair(l.release_[2], r.release_[0]),
                                        simd::pair(r.release_[1], r.release_[2])};
        simd::F64x2 bad = simd::zeros();
        for (std::size_t j = 0; j < count; ++j) {
            const double* const at = lanes + kSlot * j;
            for (std::size_t m = 0; m < 3; ++m) {
                // Pair m covers bands 2m and 2m + 1 of the slot, each two doubles wide: m = 1
                // reads (a, b) of L high at offset 4 and of R low at offset 6. These loads need
                // 16-byte alignment.
                held[m] = hold_two(simd::load(at + 4 * m), simd::load(at + 4 * m + 2), held[m],
                                   release[m]);
            }
            // (low + mid) + high for both channels at once.
            const simd::F64x2 low = simd::low_high(held[0], held[1]);
            const simd::F64x2 mid = simd::high_low(held[0], held[2]);
            const simd::F64x2 high = simd::low_high(held[1], held[2]);
            // With held values 1, 2, 3 on the left and 4, 5, 6 on the right, the shuffles give (1,
            // 4), (2, 5) and (3, 6), so the sums are 6 and 15. Adding in this order rounds as the
            // scalar low + mid + high does.
            const simd::F64x2 sum = low + mid + high;
            simd::store_unaligned(sums + 2 * j, sum);
            if constexpr (Levels) {
                BandLevels* const two = levels + 2 * j;
                // A store of a whole pair fills two neighbouring fields, so BandLevels must keep
                // low, mid and high adjacent and in that order.
                simd::store_unaligned(&two[0].low, held[0]);
                simd::store_low(&two[0].high, held[1]);
                simd::store_high(&two[1].low, held[1]);
                simd::store_unaligned(&two[1].mid, held[2]);
            }
            // A finite sum minus itself is 0, while infinity or NaN gives NaN, and only a NaN is
            // unordered with itself. Collecting the result in a mask keeps the loop free of
            // branches.
            const simd::F64x2 zero_if_finite = sum - sum;
            bad = simd::either(bad, simd::unordered(zero_if_finite, zero_if_finite));
        }
        l.bands_[0].held = simd::low(held[0]);
        l.bands_[1].held = simd::high(held[0]);
        l.bands_[2].held = simd::low(held[1]);
        r.bands_[0].held = simd::high(held[1]);
        r.bands_[1].held = simd::low(held[2]);
        r.bands_[2].held = simd::high(held[2]);
        return simd::lane_bits(bad) == 0;
    }
    (void)isa;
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
            if constexpr (Levels) {
                levels[N * j + k] = {low, mid, high};
            }
        }
    }
    return finite;
}

// Runs the four crossover stages over count frames and writes the band signals into lanes, where
// frame 0 takes the first slot. The filter states are read once before the loop and written back
// after it, so the detectors' own copies are out of date in between.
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
        // Each value takes four lanes: L low filter, L high filter, R low filter, R high filter. A
        // stage has five such groups in coef (b0, b1, b2, a1, a2) and two in state (s1, s2). So a1
        // of stage 2 for the right channel's high filter is at 40 + 12 + 3 = 55.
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
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 2; ++k) {
                for (std::size_t lane = 0; lane < 2; ++lane) {
                    // Only the states are written back, by the same index rule that gathered them.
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
    for (std::size_t k = 0; k < N; ++k) {
        BandDetector& d = *detectors[k];
        SplitStage* const stages[4] = {&d.split150_[0], &d.split150_[1], &d.split1500_[0],
                                       &d.split1500_[1]};
        // The states in registers over the block; each stage is step_lanes.
        simd::F64x2 s1[4];
        simd::F64x2 s2[4];
        for (std::size_t i = 0; i < 4; ++i) {
            s1[i] = simd::load(stages[i]->s1);
            s2[i] = simd::load(stages[i]->s2);
        }
        const auto stage = [&](std::size_t i, simd::F64x2 x) {
            const SplitStage& q = *stages[i];
            const simd::F64x2 y = simd::load(q.b0) * x + s1[i];
            // s1 has to be updated before s2, because it takes the s2 left by the previous sample.
            // Both need the new output, so y comes first.
            s1[i] = simd::load(q.b1) * x - simd::load(q.a1) * y + s2[i];
            s2[i] = simd::load(q.b2) * x - simd::load(q.a2) * y;
            return y;
        };
        for (std::size_t j = 0; j < count; ++j) {
            simd::F64x2 lr = stage(0, simd::splat(frames[N * j + k]));
            lr = stage(1, lr);  // (low, rest)
            simd::F64x2 mh = stage(2, simd::high_both(lr));
            mh = stage(3, mh);  // (mid, high)
            // For two channels, frame 1 of the right one begins at 2 · (6 + 3) = 18: slot 1 starts
            // at 12, and the right channel's half lies 6 further on.
            double* const at = lanes + 2 * (3 * N * j + 3 * k);
            // Each band signal goes into both doubles of its pair, the place where hold_run finds
            // a and b once the Hilbert sections have run.
            simd::store(at, simd::lows(lr, lr));
            simd::store(at + 2, simd::lows(mh, mh));
            simd::store(at + 4, simd::high_both(mh));
        }
        for (std::size_t i = 0; i < 4; ++i) {
            simd::store(stages[i]->s1, s1[i]);
            simd::store(stages[i]->s2, s2[i]);
        }
    }
}

// At each position this skips a run of zeros at rest, sends one frame through the single step, or
// runs a stretch through split_run, run_together and hold_run, in that order. frames and sums
// interleave the channels. Neither sums nor levels may overlap frames, because a stretch that
// overflowed is read a second time after its results were written. levels is used only when Levels
// is set and may be null otherwise.
template <std::size_t N, bool Levels>
void BandDetector::sums_together(BandDetector* const (&detectors)[N], const double* frames,
                                 std::size_t count, double* sums, BandLevels* levels,
                                 VectorIsa isa) {
    // A stretch's band signals and Hilbert outputs, sample j in slot j + 1
    // (see HilbertPair::run_together): 12 KiB each for two channels. Each
    // stretch gathers and scatters the filter states and keeps a copy of
    // the detectors, so a longer one spreads that over more samples.
    constexpr std::size_t kStretch = 128;
    constexpr std::size_t kSlot = 3 * N * 2;
    alignas(32) double lanes[(kStretch + 1) * kSlot];
    alignas(32) double scratch[(kStretch + 1) * kSlot];
    // The order matches the band order inside a slot. The pointers stay valid when a detector is
    // restored from its copy, as assignment keeps the object in place.
    HilbertPair* pairs[3 * N];
    for (std::size_t k = 0; k < N; ++k) {
        for (std::size_t band = 0; band < 3; ++band) {
            pairs[3 * k + band] = &detectors[k]->hilbert_[band];
        }
    }
    // Steps frame i alone, with the same shortcut at rest as step() and step_pair(). Its results
    // replace whatever a failed stretch left in sums and levels.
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
                if constexpr (Levels) {
                    levels[N * i + k] = {0.0, 0.0, 0.0};
                }
            }
            return;
        }
        BandLevels out[N];
        step_together(detectors, x, out);
        for (std::size_t k = 0; k < N; ++k) {
            sums[N * i + k] = out[k].low + out[k].mid + out[k].high;
            if constexpr (Levels) {
                levels[N * i + k] = out[k];
            }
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
                if constexpr (Levels) {
                    std::fill(levels + N * i, levels + N * (i + zeros), BandLevels{0.0, 0.0, 0.0});
                }
                // With a period of 32, a count of 30 followed by 100 zeros ends at (30 + 4) % 32 =
                // 2.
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
        // The cap keeps the stretch within the two buffers and within the block.
        const std::size_t n = plain_run(detectors, f, std::min(kStretch, count - i), silent, isa);
        // The frame at i is non-finite or completes a silent period. step_together does the reset
        // or the snap on it, and the loop still advances by one.
        if (n == 0) {
            one_frame(i);
            ++i;
            continue;
        }
        // A non-finite band out of finite input (an overflow) resets its
        // detector: then the stretch runs again frame by frame from here.
        const std::array<BandDetector, N> saved = copies(detectors, std::make_index_sequence<N>());
        // The states change from here on, so the copies have to be taken before this call. lanes +
        // kSlot skips slot 0, in keeping with the layout above; run_together gets the buffer from
        // its start.
        split_run(detectors, f, n, lanes + kSlot, isa);
        HilbertPair::run_together(pairs, lanes, scratch, n, isa);
        const bool finite = hold_run<N, Levels>(detectors, lanes + kSlot, n, sums + N * i,
                                                Levels ? levels + N * i : nullptr, isa);
        if (finite) {
            // No snap within the stretch: plain_run stops before one.
            for (std::size_t k = 0; k < N; ++k) {
                // Leaves the flags as a run of single steps without a snap would: not at rest,
                // with the counts plain_run worked out.
                detectors[k]->at_rest_ = false;
                detectors[k]->silent_ = silent[k];
            }
        } else {
            for (std::size_t k = 0; k < N; ++k) {
                *detectors[k] = saved[k];
            }
            // From the restored states, the single step meets the overflow on its own frame and
            // resets just the detector concerned; the frames after it go on from there.
            for (std::size_t j = 0; j < n; ++j) {
                one_frame(i + j);
            }
        }
        i += n;
    }
}

// sums receives one value per sample. The state carries over between calls, so a signal can be
// handed over in blocks of any length, including zero.
void BandDetector::step_sums(const double* x, std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detector[1] = {this};
    sums_together<1, false>(detector, x, count, sums, nullptr, isa);
}

// frames and sums hold count pairs, a's value first. a and b must be distinct objects, since each
// channel's state is loaded and written back separately.
void BandDetector::step_pair_sums(BandDetector& a, BandDetector& b, const double* frames,
                                  std::size_t count, double* sums, VectorIsa isa) {
    BandDetector* const detectors[2] = {&a, &b};
    sums_together<2, false>(detectors, frames, count, sums, nullptr, isa);
}

// levels receives one entry per sample, and sums is filled as well.
void BandDetector::step_levels(const double* x, std::size_t count, double* sums, BandLevels* levels,
                               VectorIsa isa) {
    BandDetector* const detector[1] = {this};
    sums_together<1, true>(detector, x, count, sums, levels, isa);
}

// levels needs room for 2 · count entries, a's before b's in each frame.
void BandDetector::step_pair_levels(BandDetector& a, BandDetector& b, const double* frames,
                                    std::size_t count, double* sums, BandLevels* levels,
                                    VectorIsa isa) {
    BandDetector* const detectors[2] = {&a, &b};
    sums_together<2, true>(detectors, frames, count, sums, levels, isa);
}

}  // namespace sorn::dsp
