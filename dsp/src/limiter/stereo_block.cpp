// step_stereo_block: a stereo block of 32-bit samples through the chain in
// place, cut into the steps its scalar twin (widen, step(), narrow, frame by
// frame) takes: under the usual settings the peaks of a chunk, the envelope's
// gains from them, then the final pass (gain, saturator, output gain) four
// frames at a time; under the others, frames through step_block. The meters'
// form folds their values into the passes it makes anyway.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "planar_kernels.h"
#include "sorn/dsp/limiter_chain.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

// Where a metered block folds and keeps what the meters read.
struct LimiterChain::Metering {
    BlockFold& fold;
    StereoBlockCopies& copies;
};

// finish_planar's constants, the four frames at hand (left and right, two
// frames to a register) and, when metered, its running folds.
struct LimiterChain::Planar {
    Planar(double input_gain, double output_gain, double threshold_level)
        : in(simd::splat(input_gain)),
          out(simd::splat(output_gain)),
          threshold(simd::splat(threshold_level)),
          below(simd::splat(-threshold_level)) {}

    simd::F64x2 in;
    simd::F64x2 out;
    simd::F64x2 threshold;
    simd::F64x2 below;  // −threshold
    simd::F64x2 l0, l1, r0, r1;
    simd::F64x2 peaks = simd::zeros();  // per lane, from 0: saturate_pair's start
    simd::F64x2 least = simd::splat(BlockReadout::kInf);
    simd::Extremes64 outputs;
    // With finite samples, the outputs of the groups that did not take the
    // exact stage, folded apart; their stage peaks are settled from them.
    simd::Extremes64 passed;
    bool followers = false;  // while a follower moves, every frame takes the exact stage
};

namespace {

// Four samples widened and scaled, low two then high two: the conversion and
// the product every other path takes.
inline void widen_four(simd::F32x4 v, simd::F64x2 gain, simd::F64x2& low, simd::F64x2& high) {
    low = gain * simd::widen(v);
    high = gain * simd::widen(simd::upper_half(v));
}

// One sample the same way, in the low lane.
inline simd::F64x2 widen_one(const float* x, simd::F64x2 gain) {
    return gain * simd::widen(simd::load_one(x));
}

inline void narrow_four(simd::F64x2 gain, simd::F64x2 low, simd::F64x2 high, float* y) {
    simd::store_unaligned(y, simd::join_lower(simd::narrow(gain * low), simd::narrow(gain * high)));
}

inline void narrow_one(simd::F64x2 gain, simd::F64x2 x, float* y) {
    simd::store_one(y, simd::narrow(gain * x));
}

// The envelope's frame peak of the frames in the lanes: frame_peak's steps,
// left then right; max(p, q) is p > q ? p : q, so a NaN never wins.
inline simd::F64x2 frame_peaks(simd::F64x2 left, simd::F64x2 right) {
    return simd::max(simd::abs(right), simd::max(simd::abs(left), simd::zeros()));
}

// The input samples' extremes and copies from frame `from` on, for a
// metered pass that has not loaded them for itself.
void fold_input(const float* left, const float* right, std::size_t from, std::size_t count,
                simd::Extremes32& lanes, StereoBlockCopies& copies) {
    for (std::size_t i = from; i < count; ++i) {
        lanes.take(simd::splat(left[i]));
        lanes.take(simd::splat(right[i]));
        copies.input_left[i] = left[i];
        copies.input_right[i] = right[i];
    }
}

// The frame peaks of `count` planar frames widened and scaled by `gain`;
// when Metered, with the input samples kept and their extremes folded into
// `lanes`. Returns whether the groups of four frames held only finite
// samples (always true when not Metered).
template <bool Metered>
bool measure_peaks(const float* left, const float* right, std::size_t count, double gain,
                   double* peaks, simd::Extremes32& lanes, StereoBlockCopies* copies,
                   [[maybe_unused]] bool wide) {
    const simd::F64x2 in = simd::splat(gain);
    // Locals: the stores of the copies could otherwise alias the lanes. The
    // extremes take the samples running value first, fast but right only
    // without NaNs, which the running sum tells of (a NaN or an infinity
    // leaves it non-finite); without it they are taken again.
    simd::Extremes32 fast;
    simd::F32x4 sum = simd::zeros32();
    std::size_t i = 0;
#if defined(SORN_DSP_PLANAR_AVX)
    if (Metered && wide) {
        alignas(16) float folds[12];
        simd::store(folds, fast.lo);
        simd::store(folds + 4, fast.hi);
        simd::store(folds + 8, sum);
        i = detail::planar_peaks_folded_avx(left, right, count, gain, peaks, copies->input_left,
                                            copies->input_right, folds);
        fast.lo = simd::load(folds);
        fast.hi = simd::load(folds + 4);
        sum = simd::load(folds + 8);
    }
#endif
    for (; i + 4 <= count; i += 4) {
        const simd::F32x4 vl = simd::load_unaligned(left + i);
        const simd::F32x4 vr = simd::load_unaligned(right + i);
        if constexpr (Metered) {
            // The input meets the meters here, where it is loaded for the
            // peaks; the final pass overwrites it.
            fast.take_clean(vl);
            fast.take_clean(vr);
            sum = sum + vl + vr;
            simd::store(copies->input_left + i, vl);
            simd::store(copies->input_right + i, vr);
        }
        simd::F64x2 l0, l1, r0, r1;
        widen_four(vl, in, l0, l1);
        widen_four(vr, in, r0, r1);
        simd::store(peaks + i, frame_peaks(l0, r0));
        simd::store(peaks + i + 2, frame_peaks(l1, r1));
    }
    bool finite = true;
    if constexpr (Metered) {
        finite = simd::all_finite(sum);
        if (finite) {
            lanes.lo = simd::min(fast.lo, lanes.lo);
            lanes.hi = simd::max(fast.hi, lanes.hi);
        } else {
            for (std::size_t k = 0; k < i; ++k) {
                lanes.take(simd::splat(left[k]));
                lanes.take(simd::splat(right[k]));
            }
        }
        fold_input(left, right, i, count, lanes, *copies);
    }
    for (; i < count; ++i) {
        simd::store_low(peaks + i, frame_peaks(widen_one(left + i, in), widen_one(right + i, in)));
    }
    return finite;
}

// The outputs of the groups of four frames that did not take the exact
// stage: their gained inputs, the same products as the final pass made.
template <bool Gain>
void keep_outputs(simd::F64x2 in, std::size_t count, const double* gains,
                  std::uint64_t exact_groups, StereoBlockCopies& copies) {
    for (std::size_t k = 0; k + 4 <= count; k += 4) {
        if (((exact_groups >> (k / 4)) & 1) != 0) {
            continue;
        }
        simd::F64x2 l0, l1, r0, r1;
        widen_four(simd::load(copies.input_left + k), in, l0, l1);
        widen_four(simd::load(copies.input_right + k), in, r0, r1);
        if constexpr (Gain) {
            const simd::F64x2 g0 = simd::load(gains + k);
            const simd::F64x2 g1 = simd::load(gains + k + 2);
            l0 = g0 * l0;
            l1 = g1 * l1;
            r0 = g0 * r0;
            r1 = g1 * r1;
        }
        simd::store(copies.output_left + k, l0);
        simd::store(copies.output_left + k + 2, l1);
        simd::store(copies.output_right + k, r0);
        simd::store(copies.output_right + k + 2, r1);
    }
}

}  // namespace

void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain) {
    stereo_block<false>(left, right, count, input_gain, output_gain, nullptr);
}

void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain, BlockFold& fold,
                                     StereoBlockCopies& copies) {
    Metering meters{fold, copies};
    stereo_block<true>(left, right, count, input_gain, output_gain, &meters);
}

template <bool Metered>
void LimiterChain::stereo_block(float* left, float* right, std::size_t count, double input_gain,
                                double output_gain, Metering* meters) {
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    const bool planar = settings_.mode != Mode::Residual && peak_hold;
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        if (planar) {
            planar_chunk<Metered>(left + start, right + start, n, input_gain, output_gain, meters);
        } else {
            interleaved_chunk<Metered>(left + start, right + start, n, input_gain, output_gain,
                                       meters);
        }
    }
    if constexpr (Metered) {
        meters->fold.frames += count;
        if (planar && count > 0) {
            fold_planar_constants(meters->fold.readout);
        }
    }
}

template <bool Metered>
void LimiterChain::planar_chunk(float* left, float* right, std::size_t count, double input_gain,
                                double output_gain, Metering* meters) {
    if (!settings_.envelope_on) {
        if constexpr (Metered) {
            simd::Extremes32 lanes;
            fold_input(left, right, 0, count, lanes, meters->copies);
            meters->fold.input.take(lanes.lowest(), lanes.highest());
        }
        finish_planar<false, Metered>(left, right, count, input_gain, output_gain, nullptr, meters);
        return;
    }
    alignas(16) double peaks[kChunkFrames];
    alignas(16) double gains[kChunkFrames];
    if constexpr (Metered) {
        simd::Extremes32 in;
        const bool finite = measure_peaks<true>(left, right, count, input_gain, peaks, in,
                                                &meters->copies, envelope_.isa() == VectorIsa::Avx);
        meters->fold.input.take(in.lowest(), in.highest());
        envelope_.peak_hold_levels_of_peaks(peaks, count, settings_.threshold, gains,
                                            meters->fold.readout.level_max);
        // Finite samples, a positive drive that takes no float to infinity
        // and the envelope's finite gains make finite products, never a
        // NaN: the final pass may fold them the fast way.
        constexpr double kLargestSample = std::numeric_limits<float>::max();
        if (finite && input_gain > 0.0 && input_gain * kLargestSample < BlockReadout::kInf) {
            finish_planar<true, true, true>(left, right, count, input_gain, output_gain, gains,
                                            meters);
            return;
        }
    } else {
        simd::Extremes32 unused;
        std::size_t done = 0;
#if defined(SORN_DSP_PLANAR_AVX)
        if (envelope_.isa() == VectorIsa::Avx) {
            done = detail::planar_peaks_avx(left, right, count, input_gain, peaks);
        }
#endif
        measure_peaks<false>(left + done, right + done, count - done, input_gain, peaks + done,
                             unused, nullptr, false);
        envelope_.peak_hold_gains_of_peaks(peaks, count, settings_.threshold, gains);
    }
    finish_planar<true, Metered>(left, right, count, input_gain, output_gain, gains, meters);
}

template <bool Metered>
void LimiterChain::interleaved_chunk(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain, Metering* meters) {
    alignas(16) double frames[2 * kChunkFrames];
    for (std::size_t i = 0; i < count; ++i) {
        frames[2 * i] = input_gain * static_cast<double>(left[i]);
        frames[2 * i + 1] = input_gain * static_cast<double>(right[i]);
    }
    if constexpr (Metered) {
        StereoBlockCopies& copies = meters->copies;
        simd::Extremes32 in;
        fold_input(left, right, 0, count, in, copies);
        meters->fold.input.take(in.lowest(), in.highest());
        step_block(frames, count, 2, meters->fold.readout);
        simd::Extremes64 out;
        for (std::size_t i = 0; i < count; ++i) {
            const simd::F64x2 y = simd::load(frames + 2 * i);
            out.take(y);
            simd::store_low(copies.output_left + i, y);
            simd::store_high(copies.output_right + i, y);
        }
        meters->fold.output.take(out.lowest(), out.highest());
    } else {
        step_block(frames, count, 2);
    }
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = static_cast<float>(output_gain * frames[2 * i]);
        right[i] = static_cast<float>(output_gain * frames[2 * i + 1]);
    }
}

void LimiterChain::fold_planar_constants(BlockReadout& f) const {
    if (!settings_.envelope_on) {
        f.gain_min = 1.0 < f.gain_min ? 1.0 : f.gain_min;
        f.level_max = 0.0 > f.level_max ? 0.0 : f.level_max;
    }
    f.low_max = 0.0 > f.low_max ? 0.0 : f.low_max;
    f.mid_max = 0.0 > f.mid_max ? 0.0 : f.mid_max;
    f.high_max = 0.0 > f.high_max ? 0.0 : f.high_max;
}

double LimiterChain::saturate_four(double* frames) {
    // Frame by frame, in order: the first may set a follower going. The
    // peaks are never NaN (saturate_pair lets none in), so their order
    // cannot change their largest.
    double peak = 0.0;
    for (std::size_t k = 0; k < 8; k += 2) {
        const double p = saturate_pair(frames + k, 1.0);
        peak = p > peak ? p : peak;
    }
    return peak;
}

double LimiterChain::saturate_four_out_of_line(double* frames) {
    return saturate_four(frames);
}

template <bool Gain, bool Metered, bool Finite>
void LimiterChain::finish_planar(float* left, float* right, std::size_t count, double input_gain,
                                 double output_gain, const double* gains, Metering* meters) {
    Planar pass(input_gain, output_gain, settings_.threshold);
    pass.followers = followers_moving();
    // The groups of four frames that took the exact stage.
    std::uint64_t exact_groups = 0;
    std::size_t i = 0;
#if defined(SORN_DSP_PLANAR_AVX)
    // The plain pass takes the usual stretches four frames to a register,
    // and only the groups that need the exact stage here.
    const bool wide = !Metered && envelope_.isa() == VectorIsa::Avx;
    // The metered pass on finite samples likewise, its folds four lanes
    // wide until they join the pass's own.
    const bool folded = Metered && Finite && Gain && envelope_.isa() == VectorIsa::Avx;
    alignas(32) double folds[12];
    if (folded) {
        std::fill(folds, folds + 4, BlockReadout::kInf);
        std::fill(folds + 4, folds + 8, BlockReadout::kInf);
        std::fill(folds + 8, folds + 12, -BlockReadout::kInf);
    }
#endif
    while (i + 4 <= count) {
#if defined(SORN_DSP_PLANAR_AVX)
        if (wide && !pass.followers) {
            i = detail::planar_finish_avx(left, right, i, count, input_gain, output_gain,
                                          settings_.threshold, Gain ? gains : nullptr);
            if (i + 4 > count) {
                break;
            }
        } else if (folded && !pass.followers) {
            i = detail::planar_finish_folded_avx(left, right, i, count, input_gain, output_gain,
                                                 settings_.threshold, gains, folds);
            if (i + 4 > count) {
                break;
            }
        }
#endif
        finish_four<Gain, Metered, Finite>(pass, left, right, gains, i, meters, exact_groups);
        i += 4;
    }
    for (; i < count; ++i) {
        finish_one<Gain, Metered>(pass, left + i, right + i, Gain ? gains[i] : 1.0, meters, i);
    }
    if constexpr (Metered) {
#if defined(SORN_DSP_PLANAR_AVX)
        if (folded) {
            // Finite values and gains: the lanes join in any order.
            const auto join = [&](const double* f, bool lowest) {
                const simd::F64x2 a = simd::load(f);
                const simd::F64x2 b = simd::load(f + 2);
                return lowest ? simd::min(a, b) : simd::max(a, b);
            };
            pass.least = simd::min(pass.least, join(folds, true));
            pass.passed.lo = simd::min(pass.passed.lo, join(folds + 4, true));
            pass.passed.hi = simd::max(pass.passed.hi, join(folds + 8, false));
        }
#endif
        if constexpr (Finite) {
            // Their largest magnitude is max(highest, −lowest); from the
            // running peaks' 0, taken only if larger, as every frame's peak.
            const simd::F64x2 top = simd::max(pass.passed.hi, simd::zeros() - pass.passed.lo);
            pass.peaks = simd::max(top, pass.peaks);
            pass.outputs.lo = simd::min(pass.passed.lo, pass.outputs.lo);
            pass.outputs.hi = simd::max(pass.passed.hi, pass.outputs.hi);
        }
        settle_planar<Gain>(pass, count, gains, exact_groups, *meters);
    }
}

template <bool Gain, bool Metered>
void LimiterChain::finish_one(Planar& pass, float* left, float* right, double gain,
                              Metering* meters, std::size_t at) {
    alignas(16) double frame[2];
    simd::store(frame, simd::lows(widen_one(left, pass.in), widen_one(right, pass.in)));
    const double p = saturate_pair(frame, gain);
    const simd::F64x2 y = simd::load(frame);
    if constexpr (Metered) {
        // Both lanes: min_low and max_low would take the high lane from
        // their first operand.
        pass.peaks = simd::max(simd::splat(p), pass.peaks);
        if constexpr (Gain) {
            pass.least = simd::min(simd::splat(gain), pass.least);
        }
        pass.outputs.take(y);
        simd::store_low(meters->copies.output_left + at, y);
        simd::store_high(meters->copies.output_right + at, y);
    }
    narrow_one(pass.out, y, left);
    narrow_one(pass.out, simd::high_both(y), right);
}

template <bool Gain>
void LimiterChain::settle_planar(const Planar& pass, std::size_t count, const double* gains,
                                 std::uint64_t exact_groups, Metering& meters) {
    BlockReadout& r = meters.fold.readout;
    const double peak = simd::highest(pass.peaks);
    r.stage_peak_max = peak > r.stage_peak_max ? peak : r.stage_peak_max;
    if constexpr (Gain) {
        const double g = simd::lowest(pass.least);
        r.gain_min = g < r.gain_min ? g : r.gain_min;
    }
    meters.fold.output.take(pass.outputs.lowest(), pass.outputs.highest());
    const double edge = meters.copies.keep_within;
    const double lowest = pass.outputs.lowest();
    const double highest = pass.outputs.highest();
    if (!(std::fabs(lowest) > edge) || !(std::fabs(highest) > edge)) {
        keep_outputs<Gain>(pass.in, count, gains, exact_groups, meters.copies);
    }
}

template <bool Gain, bool Metered, bool Finite>
void LimiterChain::finish_four(Planar& pass, float* left, float* right, const double* gains,
                               std::size_t at, Metering* meters, std::uint64_t& exact_groups) {
    widen_four(simd::load_unaligned(left + at), pass.in, pass.l0, pass.l1);
    widen_four(simd::load_unaligned(right + at), pass.in, pass.r0, pass.r1);
    if constexpr (Gain) {
        // A gain of exactly 1 leaves every value as it is (widened floats
        // hold no signalling NaN), so the product needs no test.
        const simd::F64x2 g0 = simd::load(gains + at);
        const simd::F64x2 g1 = simd::load(gains + at + 2);
        if constexpr (Metered) {
            // The gains are never NaN: the running value may come first.
            pass.least = simd::min(simd::min(pass.least, g0), g1);
        }
        pass.l0 = g0 * pass.l0;
        pass.l1 = g1 * pass.l1;
        pass.r0 = g0 * pass.r0;
        pass.r1 = g1 * pass.r1;
    }
    // The eight samples against the threshold. Finite samples have no NaN
    // to place: the group's extremes, taken in any order, test them (every
    // |x| ≤ t ⟺ lowest ≥ −t and highest ≤ t) and are what the meters fold.
    // Otherwise their largest magnitude: max(p, q) is p > q ? p : q, so with
    // the running value always second a NaN in it stays, fails the at-most
    // test and only sends the frames the exact way, where it passes as it
    // is; a NaN sample gives way to the running value.
    simd::F64x2 largest = simd::zeros();
    simd::F64x2 lowest = simd::zeros();
    simd::F64x2 highest = simd::zeros();
    bool over = false;
    if constexpr (Metered && Finite) {
        lowest = simd::min(simd::min(pass.l0, pass.l1), simd::min(pass.r0, pass.r1));
        highest = simd::max(simd::max(pass.l0, pass.l1), simd::max(pass.r0, pass.r1));
        over = simd::any(
            simd::either(simd::greater(highest, pass.threshold), simd::less(lowest, pass.below)));
    } else {
        largest = simd::max(
            simd::abs(pass.r1),
            simd::max(simd::abs(pass.r0), simd::max(simd::abs(pass.l1), simd::abs(pass.l0))));
        over = simd::any(simd::not_at_most(largest, pass.threshold));
    }
    if (pass.followers | over) {  // one test of both
        alignas(16) double frames[8];
        simd::store(frames, simd::lows(pass.l0, pass.r0));
        simd::store(frames + 2, simd::highs(pass.l0, pass.r0));
        simd::store(frames + 4, simd::lows(pass.l1, pass.r1));
        simd::store(frames + 6, simd::highs(pass.l1, pass.r1));
        const double peak = Metered ? saturate_four_out_of_line(frames) : saturate_four(frames);
        if constexpr (Metered) {
            // The frames' own peaks: `largest` may be a NaN here.
            pass.peaks = simd::max(simd::splat(peak), pass.peaks);
        }
        pass.l0 = simd::lows(simd::load(frames), simd::load(frames + 2));
        pass.r0 = simd::highs(simd::load(frames), simd::load(frames + 2));
        pass.l1 = simd::lows(simd::load(frames + 4), simd::load(frames + 6));
        pass.r1 = simd::highs(simd::load(frames + 4), simd::load(frames + 6));
        pass.followers = followers_moving();
        if constexpr (Metered) {
            // The exact stage's outputs, kept as they go (the others' are the
            // gained inputs, made again only if the copies need them).
            StereoBlockCopies& c = meters->copies;
            simd::store(c.output_left + at, pass.l0);
            simd::store(c.output_left + at + 2, pass.l1);
            simd::store(c.output_right + at, pass.r0);
            simd::store(c.output_right + at + 2, pass.r1);
            exact_groups |= std::uint64_t{1} << (at / 4);
            pass.outputs.take(pass.l0);
            pass.outputs.take(pass.l1);
            pass.outputs.take(pass.r0);
            pass.outputs.take(pass.r1);
        }
    } else if constexpr (Metered) {
        // At most the threshold, so no NaN (nor in the running peaks, nor a
        // negative zero among magnitudes): either order gives these bits, and
        // this one updates the running peaks in place.
        if constexpr (Finite) {
            pass.passed.lo = simd::min(pass.passed.lo, lowest);
            pass.passed.hi = simd::max(pass.passed.hi, highest);
        } else {
            pass.peaks = simd::max(pass.peaks, largest);
            pass.outputs.take(pass.l0);
            pass.outputs.take(pass.l1);
            pass.outputs.take(pass.r0);
            pass.outputs.take(pass.r1);
        }
    }
    narrow_four(pass.out, pass.l0, pass.l1, left + at);
    narrow_four(pass.out, pass.r0, pass.r1, right + at);
}

}  // namespace sorn::dsp
