#include "sorn/dsp/limiter_chain.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp {

LimiterChain::LimiterChain(double sample_rate, std::size_t channels, const ChainSettings& settings)
    : envelope_(sample_rate, channels, settings.envelope),
      residual_(sample_rate, channels, settings.residual),
      offsets_(channels),
      settings_(settings),
      channels_(channels),
      follower_coef_(offset_follower_coefficient(sample_rate)) {
    update(settings);
}

void LimiterChain::update(const ChainSettings& s) {
    if (s.mode != settings_.mode) {
        // The newly chosen stage starts from rest.
        residual_.reset();
        for (auto& o : offsets_) {
            o.q = 0.0;
        }
    }
    if (settings_.envelope_on && !s.envelope_on) {
        envelope_.reset();
    }
    settings_ = s;
    cell_ = SaturatorCell::asymmetric(s.threshold, s.width, s.law, s.asymmetry);
    envelope_.update(s.envelope);
    residual_.update(s.residual);
    residual_.set_cells(s.threshold, s.width, s.law, s.residual.step_ratio);
}

void LimiterChain::step_block(double* frames, std::size_t count, std::size_t channels) {
    if (channels == 2 && settings_.mode == Mode::Residual) {
        residual_block(frames, count);
        return;
    }
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    if (channels == 2 && settings_.mode != Mode::Residual && peak_hold) {
        constexpr std::size_t kChunk = 256;
        double gains[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            double* const f = frames + 2 * start;
            if (settings_.envelope_on) {
                envelope_.peak_hold_gains(f, n, 2, settings_.threshold, gains);
                saturate_pairs<true>(f, n, gains);
            } else {
                saturate_pairs<false>(f, n, gains);
            }
        }
        return;
    }
    if (settings_.envelope_on && settings_.envelope.detector == Detector::PerBand) {
        // The band detector over the block, then the final stage frame by frame.
        constexpr std::size_t kChunk = 256;
        double gains[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            double* const f = frames + channels * start;
            envelope_.per_band_gains(f, n, channels, settings_.threshold, gains);
            if (channels == 2 && settings_.mode != Mode::Residual) {
                saturate_pairs<true>(f, n, gains);
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                finish(f + i * channels, channels, gains[i], 0.0, 0.0, 0.0, 0.0);
            }
        }
        return;
    }
    // Frame by frame, with the usual widths known at compile time so that
    // each step's channel loops unroll.
    if (channels == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            step(frames + i, 1);
        }
    } else if (channels == 2) {
        for (std::size_t i = 0; i < count; ++i) {
            step(frames + 2 * i, 2);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            step(frames + i * channels, channels);
        }
    }
}

template <bool Gain, bool Peak>
double LimiterChain::saturate_pairs(double* frames, std::size_t count, const double* gains) {
    const simd::F64x2 threshold = simd::splat(settings_.threshold);
    const auto followers_busy = [&] {
        return simd::not_equal(simd::pair(offsets_[0].q, offsets_[1].q), simd::zeros());
    };
    simd::F64x2 followers = followers_busy();
    // Per channel, the largest |x| entering the stage. saturate_pair starts
    // each frame's peak at 0 and lets no NaN in; max_pd(a, p) is a > p ? a : p.
    simd::F64x2 peaks = simd::zeros();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        double* const f = frames + 2 * i;
        simd::F64x2 x0 = simd::load_unaligned(f);
        simd::F64x2 x1 = simd::load_unaligned(f + 2);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (these frames
            // hold no signalling NaN), so the product needs no test.
            x0 = simd::splat(gains[i]) * x0;
            x1 = simd::splat(gains[i + 1]) * x1;
            simd::store_unaligned(f, x0);
            simd::store_unaligned(f + 2, x1);
        }
        const simd::F64x2 a0 = simd::abs(x0);
        const simd::F64x2 a1 = simd::abs(x1);
        if constexpr (Peak) {
            peaks = simd::max(a1, simd::max(a0, peaks));
        }
        const simd::F64x2 over =
            simd::either(simd::greater(a0, threshold), simd::greater(a1, threshold));
        if (simd::lane_bits(simd::either(over, followers)) != 0) {
            // Frame by frame, in order: the first may set a follower going.
            saturate_pair(f, 1.0);
            saturate_pair(f + 2, 1.0);
            followers = followers_busy();
        }
    }
    double peak = simd::highest(peaks);
    if (i < count) {
        const double p = saturate_pair(frames + 2 * i, Gain ? gains[i] : 1.0);
        peak = p > peak ? p : peak;
    }
    return peak;
}

// The metered block path's forms (block_readouts.cpp).
template double LimiterChain::saturate_pairs<true, true>(double*, std::size_t, const double*);
template double LimiterChain::saturate_pairs<false, true>(double*, std::size_t, const double*);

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
// left then right; max_pd(p, q) is p > q ? p : q, so a NaN never wins.
inline simd::F64x2 frame_peaks(simd::F64x2 left, simd::F64x2 right) {
    return simd::max(simd::abs(right), simd::max(simd::abs(left), simd::zeros()));
}

}  // namespace

void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain) {
    stereo_block<false>(left, right, count, input_gain, output_gain, nullptr);
}

void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain, StereoBlockFold& fold) {
    stereo_block<true>(left, right, count, input_gain, output_gain, &fold);
}

namespace {

// The input samples' extremes and copies from frame `from` on, for a
// metered pass that has not loaded them for itself.
void fold_input(const float* left, const float* right, std::size_t from, std::size_t count,
                StereoBlockFold& fold) {
    for (std::size_t i = from; i < count; ++i) {
        const simd::F32x4 l = simd::splat(left[i]);
        const simd::F32x4 r = simd::splat(right[i]);
        fold.input_lo = simd::min(r, simd::min(l, fold.input_lo));
        fold.input_hi = simd::max(r, simd::max(l, fold.input_hi));
        fold.input_left[i] = left[i];
        fold.input_right[i] = right[i];
    }
}

// One output frame (left low, right high) into the fold.
inline void fold_output(simd::F64x2 y, std::size_t i, StereoBlockFold& fold) {
    fold.output_lo = simd::min(y, fold.output_lo);
    fold.output_hi = simd::max(y, fold.output_hi);
    simd::store_low(fold.output_left + i, y);
    simd::store_high(fold.output_right + i, y);
}

}  // namespace

template <bool Metered>
void LimiterChain::stereo_block(float* left, float* right, std::size_t count, double input_gain,
                                double output_gain, StereoBlockFold* fold) {
    constexpr std::size_t kChunk = 256;
    // A metered block is one chunk: the passes index the fold from its start.
    static_assert(kChunk == StereoBlockFold::kFrames);
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    if (settings_.mode != Mode::Residual && peak_hold) {
        alignas(16) double peaks[kChunk];
        alignas(16) double gains[kChunk];
        const simd::F64x2 in = simd::splat(input_gain);
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            float* const l = left + start;
            float* const r = right + start;
            if (!settings_.envelope_on) {
                if constexpr (Metered) {
                    fold_input(l, r, 0, n, *fold);
                }
                finish_planar<false, Metered>(l, r, n, input_gain, output_gain, nullptr, fold);
                continue;
            }
            // Locals: the stores into the fold's arrays could otherwise alias
            // its lanes.
            simd::F32x4 in_lo;
            simd::F32x4 in_hi;
            if constexpr (Metered) {
                in_lo = fold->input_lo;
                in_hi = fold->input_hi;
            }
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const simd::F32x4 vl = simd::load_unaligned(l + i);
                const simd::F32x4 vr = simd::load_unaligned(r + i);
                if constexpr (Metered) {
                    // The input meets the meters here, where it is loaded for
                    // the peaks; the final pass overwrites it.
                    in_lo = simd::min(vr, simd::min(vl, in_lo));
                    in_hi = simd::max(vr, simd::max(vl, in_hi));
                    simd::store(fold->input_left + i, vl);
                    simd::store(fold->input_right + i, vr);
                }
                simd::F64x2 l0, l1, r0, r1;
                widen_four(vl, in, l0, l1);
                widen_four(vr, in, r0, r1);
                simd::store(peaks + i, frame_peaks(l0, r0));
                simd::store(peaks + i + 2, frame_peaks(l1, r1));
            }
            if constexpr (Metered) {
                fold->input_lo = in_lo;
                fold->input_hi = in_hi;
                fold_input(l, r, i, n, *fold);
            }
            for (; i < n; ++i) {
                simd::store_low(peaks + i, frame_peaks(widen_one(l + i, in), widen_one(r + i, in)));
            }
            if constexpr (Metered) {
                envelope_.peak_hold_levels_of_peaks(peaks, n, settings_.threshold, gains,
                                                    fold->readout.level_max);
            } else {
                envelope_.peak_hold_gains_of_peaks(peaks, n, settings_.threshold, gains);
            }
            finish_planar<true, Metered>(l, r, n, input_gain, output_gain, gains, fold);
        }
        if constexpr (Metered) {
            // The readouts these settings hold constant: no band envelopes
            // from peak hold, and with the envelope off a gain of 1 and a
            // level of 0.
            if (count > 0) {
                BlockReadout& f = fold->readout;
                if (!settings_.envelope_on) {
                    f.gain_min = 1.0 < f.gain_min ? 1.0 : f.gain_min;
                    f.level_max = 0.0 > f.level_max ? 0.0 : f.level_max;
                }
                f.low_max = 0.0 > f.low_max ? 0.0 : f.low_max;
                f.mid_max = 0.0 > f.mid_max ? 0.0 : f.mid_max;
                f.high_max = 0.0 > f.high_max ? 0.0 : f.high_max;
            }
        }
        return;
    }
    // Other settings: frame by frame through the double path.
    alignas(16) double frames[2 * kChunk];
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        float* const l = left + start;
        float* const r = right + start;
        for (std::size_t i = 0; i < n; ++i) {
            frames[2 * i] = input_gain * static_cast<double>(l[i]);
            frames[2 * i + 1] = input_gain * static_cast<double>(r[i]);
        }
        if constexpr (Metered) {
            fold_input(left, right, start, start + n, *fold);
            step_block(frames, n, 2, fold->readout);
            for (std::size_t i = 0; i < n; ++i) {
                fold_output(simd::load(frames + 2 * i), start + i, *fold);
            }
        } else {
            step_block(frames, n, 2);
        }
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = static_cast<float>(output_gain * frames[2 * i]);
            r[i] = static_cast<float>(output_gain * frames[2 * i + 1]);
        }
    }
}

template <bool Gain, bool Metered>
void LimiterChain::finish_planar(float* left, float* right, std::size_t count, double input_gain,
                                 double output_gain, const double* gains, StereoBlockFold* fold) {
    const simd::F64x2 in = simd::splat(input_gain);
    const simd::F64x2 out = simd::splat(output_gain);
    const simd::F64x2 threshold = simd::splat(settings_.threshold);
    const auto followers_busy = [&] {
        return simd::lane_bits(
                   simd::not_equal(simd::pair(offsets_[0].q, offsets_[1].q), simd::zeros())) != 0;
    };
    // The metered folds: the stage peak per lane, the least gain, the
    // outputs' extremes. saturate_pair starts each frame's peak at 0.
    simd::F64x2 peaks = simd::zeros();
    simd::F64x2 least = simd::splat(BlockReadout::kInf);
    simd::F64x2 out_lo;
    simd::F64x2 out_hi;
    if constexpr (Metered) {
        out_lo = fold->output_lo;
        out_hi = fold->output_hi;
    }
    // The groups of four frames that took the exact stage, whose outputs
    // are kept as they go; the others' are the gained inputs, made again
    // below only if the fold needs them.
    std::uint64_t exact_groups = 0;
    // While a follower moves, every frame takes the exact stage.
    bool followers = followers_busy();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        simd::F64x2 l0, l1, r0, r1;
        widen_four(simd::load_unaligned(left + i), in, l0, l1);
        widen_four(simd::load_unaligned(right + i), in, r0, r1);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (widened floats
            // hold no signalling NaN), so the product needs no test.
            const simd::F64x2 g0 = simd::load(gains + i);
            const simd::F64x2 g1 = simd::load(gains + i + 2);
            if constexpr (Metered) {
                least = simd::min(g1, simd::min(g0, least));
            }
            l0 = g0 * l0;
            l1 = g1 * l1;
            r0 = g0 * r0;
            r1 = g1 * r1;
        }
        // The largest magnitude of the eight samples against the threshold.
        // max_pd(p, q) is p > q ? p : q, so with the running value always
        // second a NaN in it stays, fails the at-most test and only sends
        // the frames the exact way, where it passes as it is; a NaN sample
        // gives way to the running value.
        const simd::F64x2 largest = simd::max(
            simd::abs(r1), simd::max(simd::abs(r0), simd::max(simd::abs(l1), simd::abs(l0))));
        const bool over = simd::lane_bits(simd::not_at_most(largest, threshold)) != 0;
        if (followers || over) {
            // Frame by frame, in order: the first may set a follower going.
            alignas(16) double frames[8];
            simd::store(frames, simd::lows(l0, r0));
            simd::store(frames + 2, simd::highs(l0, r0));
            simd::store(frames + 4, simd::lows(l1, r1));
            simd::store(frames + 6, simd::highs(l1, r1));
            for (std::size_t k = 0; k < 8; k += 2) {
                const double p = saturate_pair(frames + k, 1.0);
                if constexpr (Metered) {
                    // Here `largest` may be a NaN: the frames' own peaks.
                    peaks = simd::max(simd::splat(p), peaks);
                }
            }
            l0 = simd::lows(simd::load(frames), simd::load(frames + 2));
            r0 = simd::highs(simd::load(frames), simd::load(frames + 2));
            l1 = simd::lows(simd::load(frames + 4), simd::load(frames + 6));
            r1 = simd::highs(simd::load(frames + 4), simd::load(frames + 6));
            followers = followers_busy();
            if constexpr (Metered) {
                simd::store(fold->output_left + i, l0);
                simd::store(fold->output_left + i + 2, l1);
                simd::store(fold->output_right + i, r0);
                simd::store(fold->output_right + i + 2, r1);
                exact_groups |= std::uint64_t{1} << (i / 4);
            }
        } else if constexpr (Metered) {
            // At most the threshold, so no NaN: the four frames' stage peak.
            peaks = simd::max(largest, peaks);
        }
        if constexpr (Metered) {
            out_lo = simd::min(r1, simd::min(r0, simd::min(l1, simd::min(l0, out_lo))));
            out_hi = simd::max(r1, simd::max(r0, simd::max(l1, simd::max(l0, out_hi))));
        }
        narrow_four(out, l0, l1, left + i);
        narrow_four(out, r0, r1, right + i);
    }
    for (; i < count; ++i) {
        alignas(16) double frame[2];
        simd::store(frame, simd::lows(widen_one(left + i, in), widen_one(right + i, in)));
        const double p = saturate_pair(frame, Gain ? gains[i] : 1.0);
        const simd::F64x2 y = simd::load(frame);
        if constexpr (Metered) {
            // Both lanes: min_sd and max_sd would take the high lane from
            // their first operand.
            peaks = simd::max(simd::splat(p), peaks);
            if constexpr (Gain) {
                least = simd::min(simd::splat(gains[i]), least);
            }
            out_lo = simd::min(y, out_lo);
            out_hi = simd::max(y, out_hi);
            simd::store_low(fold->output_left + i, y);
            simd::store_high(fold->output_right + i, y);
        }
        narrow_one(out, y, left + i);
        narrow_one(out, simd::high_both(y), right + i);
    }
    if constexpr (Metered) {
        BlockReadout& f = fold->readout;
        const double peak = simd::highest(peaks);
        f.stage_peak_max = peak > f.stage_peak_max ? peak : f.stage_peak_max;
        if constexpr (Gain) {
            const double g = simd::lowest(least);
            f.gain_min = g < f.gain_min ? g : f.gain_min;
        }
        fold->output_lo = out_lo;
        fold->output_hi = out_hi;
        const double lowest = simd::lowest(out_lo);
        const double highest = simd::highest(out_hi);
        constexpr double edge = StereoBlockFold::kZeroEdge;
        if (!(std::fabs(lowest) > edge) || !(std::fabs(highest) > edge)) {
            // The same products as the loop above, from the input's copies.
            for (std::size_t k = 0; k + 4 <= count; k += 4) {
                if (((exact_groups >> (k / 4)) & 1) != 0) {
                    continue;
                }
                simd::F64x2 l0, l1, r0, r1;
                widen_four(simd::load(fold->input_left + k), in, l0, l1);
                widen_four(simd::load(fold->input_right + k), in, r0, r1);
                if constexpr (Gain) {
                    const simd::F64x2 g0 = simd::load(gains + k);
                    const simd::F64x2 g1 = simd::load(gains + k + 2);
                    l0 = g0 * l0;
                    l1 = g1 * l1;
                    r0 = g0 * r0;
                    r1 = g1 * r1;
                }
                simd::store(fold->output_left + k, l0);
                simd::store(fold->output_left + k + 2, l1);
                simd::store(fold->output_right + k, r0);
                simd::store(fold->output_right + k + 2, r1);
            }
        }
    }
}

void LimiterChain::residual_block(double* frames, std::size_t count) {
    if (!settings_.envelope_on) {
        residual_.step_pairs(frames, count);
        return;
    }
    // The envelope reads the stage's input only, so its gains for a whole
    // chunk can come first.
    constexpr std::size_t kChunk = 256;
    double gains[kChunk];
    const double threshold = settings_.threshold;
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        double* const f = frames + 2 * start;
        if (settings_.envelope.detector == Detector::PeakHold) {
            envelope_.peak_hold_gains(f, n, 2, threshold, gains);
        } else {
            envelope_.per_band_gains(f, n, 2, threshold, gains);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // A gain of exactly 1 leaves every value as it is (these frames
            // hold no signalling NaN), so the product needs no test.
            simd::store_unaligned(f + 2 * i,
                                  simd::splat(gains[i]) * simd::load_unaligned(f + 2 * i));
        }
        residual_.step_pairs(f, n);
    }
}

void LimiterChain::reset() {
    envelope_.reset();
    residual_.reset();
    for (auto& o : offsets_) {
        o.q = 0.0;
    }
}

}  // namespace sorn::dsp
