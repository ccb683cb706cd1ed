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
#if defined(__SSE2__)
    if (channels == 2 && settings_.mode == Mode::Residual) {
        residual_block(frames, count);
        return;
    }
#endif
#if defined(__SSE2__)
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
#endif
    if (settings_.envelope_on && settings_.envelope.detector == Detector::PerBand) {
        // The band detector over the block, then the final stage frame by frame.
        constexpr std::size_t kChunk = 256;
        double gains[kChunk];
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            double* const f = frames + channels * start;
            envelope_.per_band_gains(f, n, channels, settings_.threshold, gains);
#if defined(__SSE2__)
            if (channels == 2 && settings_.mode != Mode::Residual) {
                saturate_pairs<true>(f, n, gains);
                continue;
            }
#endif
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

#if defined(__SSE2__)
template <bool Gain, bool Peak>
double LimiterChain::saturate_pairs(double* frames, std::size_t count, const double* gains) {
    const __m128d threshold = _mm_set1_pd(settings_.threshold);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const auto followers_busy = [&] {
        return _mm_cmpneq_pd(_mm_set_pd(offsets_[1].q, offsets_[0].q), _mm_setzero_pd());
    };
    __m128d followers = followers_busy();
    // Per channel, the largest |x| entering the stage. saturate_pair starts
    // each frame's peak at 0 and lets no NaN in; max_pd(a, p) is a > p ? a : p.
    __m128d peaks = _mm_setzero_pd();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        double* const f = frames + 2 * i;
        __m128d x0 = _mm_loadu_pd(f);
        __m128d x1 = _mm_loadu_pd(f + 2);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (these frames
            // hold no signalling NaN), so the product needs no test.
            x0 = _mm_mul_pd(_mm_set1_pd(gains[i]), x0);
            x1 = _mm_mul_pd(_mm_set1_pd(gains[i + 1]), x1);
            _mm_storeu_pd(f, x0);
            _mm_storeu_pd(f + 2, x1);
        }
        const __m128d a0 = _mm_and_pd(x0, magnitude);
        const __m128d a1 = _mm_and_pd(x1, magnitude);
        if constexpr (Peak) {
            peaks = _mm_max_pd(a1, _mm_max_pd(a0, peaks));
        }
        const __m128d over = _mm_or_pd(_mm_cmpgt_pd(a0, threshold), _mm_cmpgt_pd(a1, threshold));
        if (_mm_movemask_pd(_mm_or_pd(over, followers)) != 0) {
            // Frame by frame, in order: the first may set a follower going.
            saturate_pair(f, 1.0);
            saturate_pair(f + 2, 1.0);
            followers = followers_busy();
        }
    }
    double peak = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(peaks, peaks), peaks));
    if (i < count) {
        const double p = saturate_pair(frames + 2 * i, Gain ? gains[i] : 1.0);
        peak = p > peak ? p : peak;
    }
    return peak;
}

// The metered block path's forms (block_readouts.cpp).
template double LimiterChain::saturate_pairs<true, true>(double*, std::size_t, const double*);
template double LimiterChain::saturate_pairs<false, true>(double*, std::size_t, const double*);
#endif

namespace {

#if defined(__SSE2__)
// Four samples widened and scaled, low two then high two: the conversion and
// the product every other path takes.
inline void widen_four(__m128 v, __m128d gain, __m128d& low, __m128d& high) {
    low = _mm_mul_pd(gain, _mm_cvtps_pd(v));
    high = _mm_mul_pd(gain, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
}

// One sample the same way, in the low lane.
inline __m128d widen_one(const float* x, __m128d gain) {
    return _mm_mul_pd(gain, _mm_cvtps_pd(_mm_load_ss(x)));
}

inline void narrow_four(__m128d gain, __m128d low, __m128d high, float* y) {
    _mm_storeu_ps(y, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(gain, low)),
                                   _mm_cvtpd_ps(_mm_mul_pd(gain, high))));
}

inline void narrow_one(__m128d gain, __m128d x, float* y) {
    _mm_store_ss(y, _mm_cvtpd_ps(_mm_mul_pd(gain, x)));
}

// The envelope's frame peak of the frames in the lanes: frame_peak's steps,
// left then right; max_pd(p, q) is p > q ? p : q, so a NaN never wins.
inline __m128d frame_peaks(__m128d left, __m128d right) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    return _mm_max_pd(_mm_and_pd(right, magnitude),
                      _mm_max_pd(_mm_and_pd(left, magnitude), _mm_setzero_pd()));
}
#endif

}  // namespace

void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain) {
    stereo_block<false>(left, right, count, input_gain, output_gain, nullptr);
}

#if defined(__SSE2__)
void LimiterChain::step_stereo_block(float* left, float* right, std::size_t count,
                                     double input_gain, double output_gain, StereoBlockFold& fold) {
    stereo_block<true>(left, right, count, input_gain, output_gain, &fold);
}
#endif

namespace {

#if defined(__SSE2__)
// The input samples' extremes and copies from frame `from` on, for a
// metered pass that has not loaded them for itself.
void fold_input(const float* left, const float* right, std::size_t from, std::size_t count,
                StereoBlockFold& fold) {
    for (std::size_t i = from; i < count; ++i) {
        const __m128 l = _mm_set1_ps(left[i]);
        const __m128 r = _mm_set1_ps(right[i]);
        fold.input_lo = _mm_min_ps(r, _mm_min_ps(l, fold.input_lo));
        fold.input_hi = _mm_max_ps(r, _mm_max_ps(l, fold.input_hi));
        fold.input_left[i] = left[i];
        fold.input_right[i] = right[i];
    }
}

// One output frame (left low, right high) into the fold.
inline void fold_output(__m128d y, std::size_t i, StereoBlockFold& fold) {
    fold.output_lo = _mm_min_pd(y, fold.output_lo);
    fold.output_hi = _mm_max_pd(y, fold.output_hi);
    _mm_store_sd(fold.output_left + i, y);
    _mm_storeh_pd(fold.output_right + i, y);
}
#endif

}  // namespace

template <bool Metered>
void LimiterChain::stereo_block(float* left, float* right, std::size_t count, double input_gain,
                                double output_gain, StereoBlockFold* fold) {
    constexpr std::size_t kChunk = 256;
#if defined(__SSE2__)
    // A metered block is one chunk: the passes index the fold from its start.
    static_assert(kChunk == StereoBlockFold::kFrames);
#endif
#if defined(__SSE2__)
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    if (settings_.mode != Mode::Residual && peak_hold) {
        alignas(16) double peaks[kChunk];
        alignas(16) double gains[kChunk];
        const __m128d in = _mm_set1_pd(input_gain);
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
            __m128 in_lo;
            __m128 in_hi;
            if constexpr (Metered) {
                in_lo = fold->input_lo;
                in_hi = fold->input_hi;
            }
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const __m128 vl = _mm_loadu_ps(l + i);
                const __m128 vr = _mm_loadu_ps(r + i);
                if constexpr (Metered) {
                    // The input meets the meters here, where it is loaded for
                    // the peaks; the final pass overwrites it.
                    in_lo = _mm_min_ps(vr, _mm_min_ps(vl, in_lo));
                    in_hi = _mm_max_ps(vr, _mm_max_ps(vl, in_hi));
                    _mm_store_ps(fold->input_left + i, vl);
                    _mm_store_ps(fold->input_right + i, vr);
                }
                __m128d l0, l1, r0, r1;
                widen_four(vl, in, l0, l1);
                widen_four(vr, in, r0, r1);
                _mm_store_pd(peaks + i, frame_peaks(l0, r0));
                _mm_store_pd(peaks + i + 2, frame_peaks(l1, r1));
            }
            if constexpr (Metered) {
                fold->input_lo = in_lo;
                fold->input_hi = in_hi;
                fold_input(l, r, i, n, *fold);
            }
            for (; i < n; ++i) {
                _mm_store_sd(peaks + i, frame_peaks(widen_one(l + i, in), widen_one(r + i, in)));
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
#endif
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
#if defined(__SSE2__)
            fold_input(left, right, start, start + n, *fold);
            step_block(frames, n, 2, fold->readout);
            for (std::size_t i = 0; i < n; ++i) {
                fold_output(_mm_load_pd(frames + 2 * i), start + i, *fold);
            }
#endif
        } else {
            step_block(frames, n, 2);
        }
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = static_cast<float>(output_gain * frames[2 * i]);
            r[i] = static_cast<float>(output_gain * frames[2 * i + 1]);
        }
    }
}

#if defined(__SSE2__)
template <bool Gain, bool Metered>
void LimiterChain::finish_planar(float* left, float* right, std::size_t count, double input_gain,
                                 double output_gain, const double* gains, StereoBlockFold* fold) {
    const __m128d in = _mm_set1_pd(input_gain);
    const __m128d out = _mm_set1_pd(output_gain);
    const __m128d threshold = _mm_set1_pd(settings_.threshold);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const auto mag = [&](__m128d x) { return _mm_and_pd(x, magnitude); };
    const auto followers_busy = [&] {
        return _mm_movemask_pd(
                   _mm_cmpneq_pd(_mm_set_pd(offsets_[1].q, offsets_[0].q), _mm_setzero_pd())) != 0;
    };
    // The metered folds: the stage peak per lane, the least gain, the
    // outputs' extremes. saturate_pair starts each frame's peak at 0.
    __m128d peaks = _mm_setzero_pd();
    __m128d least = _mm_set1_pd(BlockReadout::kInf);
    __m128d out_lo;
    __m128d out_hi;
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
        __m128d l0, l1, r0, r1;
        widen_four(_mm_loadu_ps(left + i), in, l0, l1);
        widen_four(_mm_loadu_ps(right + i), in, r0, r1);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (widened floats
            // hold no signalling NaN), so the product needs no test.
            const __m128d g0 = _mm_load_pd(gains + i);
            const __m128d g1 = _mm_load_pd(gains + i + 2);
            if constexpr (Metered) {
                least = _mm_min_pd(g1, _mm_min_pd(g0, least));
            }
            l0 = _mm_mul_pd(g0, l0);
            l1 = _mm_mul_pd(g1, l1);
            r0 = _mm_mul_pd(g0, r0);
            r1 = _mm_mul_pd(g1, r1);
        }
        // The largest magnitude of the eight samples against the threshold.
        // max_pd(p, q) is p > q ? p : q, so with the running value always
        // second a NaN in it stays, fails the at-most test and only sends
        // the frames the exact way, where it passes as it is; a NaN sample
        // gives way to the running value.
        const __m128d largest =
            _mm_max_pd(mag(r1), _mm_max_pd(mag(r0), _mm_max_pd(mag(l1), mag(l0))));
        const bool over = _mm_movemask_pd(_mm_cmpnle_pd(largest, threshold)) != 0;
        if (followers || over) {
            // Frame by frame, in order: the first may set a follower going.
            alignas(16) double frames[8];
            _mm_store_pd(frames, _mm_unpacklo_pd(l0, r0));
            _mm_store_pd(frames + 2, _mm_unpackhi_pd(l0, r0));
            _mm_store_pd(frames + 4, _mm_unpacklo_pd(l1, r1));
            _mm_store_pd(frames + 6, _mm_unpackhi_pd(l1, r1));
            for (std::size_t k = 0; k < 8; k += 2) {
                const double p = saturate_pair(frames + k, 1.0);
                if constexpr (Metered) {
                    // Here `largest` may be a NaN: the frames' own peaks.
                    peaks = _mm_max_pd(_mm_set1_pd(p), peaks);
                }
            }
            l0 = _mm_unpacklo_pd(_mm_load_pd(frames), _mm_load_pd(frames + 2));
            r0 = _mm_unpackhi_pd(_mm_load_pd(frames), _mm_load_pd(frames + 2));
            l1 = _mm_unpacklo_pd(_mm_load_pd(frames + 4), _mm_load_pd(frames + 6));
            r1 = _mm_unpackhi_pd(_mm_load_pd(frames + 4), _mm_load_pd(frames + 6));
            followers = followers_busy();
            if constexpr (Metered) {
                _mm_store_pd(fold->output_left + i, l0);
                _mm_store_pd(fold->output_left + i + 2, l1);
                _mm_store_pd(fold->output_right + i, r0);
                _mm_store_pd(fold->output_right + i + 2, r1);
                exact_groups |= std::uint64_t{1} << (i / 4);
            }
        } else if constexpr (Metered) {
            // At most the threshold, so no NaN: the four frames' stage peak.
            peaks = _mm_max_pd(largest, peaks);
        }
        if constexpr (Metered) {
            out_lo = _mm_min_pd(r1, _mm_min_pd(r0, _mm_min_pd(l1, _mm_min_pd(l0, out_lo))));
            out_hi = _mm_max_pd(r1, _mm_max_pd(r0, _mm_max_pd(l1, _mm_max_pd(l0, out_hi))));
        }
        narrow_four(out, l0, l1, left + i);
        narrow_four(out, r0, r1, right + i);
    }
    for (; i < count; ++i) {
        alignas(16) double frame[2];
        _mm_store_pd(frame, _mm_unpacklo_pd(widen_one(left + i, in), widen_one(right + i, in)));
        const double p = saturate_pair(frame, Gain ? gains[i] : 1.0);
        const __m128d y = _mm_load_pd(frame);
        if constexpr (Metered) {
            // Both lanes: min_sd and max_sd would take the high lane from
            // their first operand.
            peaks = _mm_max_pd(_mm_set1_pd(p), peaks);
            if constexpr (Gain) {
                least = _mm_min_pd(_mm_set1_pd(gains[i]), least);
            }
            out_lo = _mm_min_pd(y, out_lo);
            out_hi = _mm_max_pd(y, out_hi);
            _mm_store_sd(fold->output_left + i, y);
            _mm_storeh_pd(fold->output_right + i, y);
        }
        narrow_one(out, y, left + i);
        narrow_one(out, _mm_unpackhi_pd(y, y), right + i);
    }
    if constexpr (Metered) {
        BlockReadout& f = fold->readout;
        const double peak = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(peaks, peaks), peaks));
        f.stage_peak_max = peak > f.stage_peak_max ? peak : f.stage_peak_max;
        if constexpr (Gain) {
            const double g = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(least, least), least));
            f.gain_min = g < f.gain_min ? g : f.gain_min;
        }
        fold->output_lo = out_lo;
        fold->output_hi = out_hi;
        const double lowest = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(out_lo, out_lo), out_lo));
        const double highest = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(out_hi, out_hi), out_hi));
        constexpr double edge = StereoBlockFold::kZeroEdge;
        if (!(std::fabs(lowest) > edge) || !(std::fabs(highest) > edge)) {
            // The same products as the loop above, from the input's copies.
            for (std::size_t k = 0; k + 4 <= count; k += 4) {
                if (((exact_groups >> (k / 4)) & 1) != 0) {
                    continue;
                }
                __m128d l0, l1, r0, r1;
                widen_four(_mm_load_ps(fold->input_left + k), in, l0, l1);
                widen_four(_mm_load_ps(fold->input_right + k), in, r0, r1);
                if constexpr (Gain) {
                    const __m128d g0 = _mm_load_pd(gains + k);
                    const __m128d g1 = _mm_load_pd(gains + k + 2);
                    l0 = _mm_mul_pd(g0, l0);
                    l1 = _mm_mul_pd(g1, l1);
                    r0 = _mm_mul_pd(g0, r0);
                    r1 = _mm_mul_pd(g1, r1);
                }
                _mm_store_pd(fold->output_left + k, l0);
                _mm_store_pd(fold->output_left + k + 2, l1);
                _mm_store_pd(fold->output_right + k, r0);
                _mm_store_pd(fold->output_right + k + 2, r1);
            }
        }
    }
}
#endif

#if defined(__SSE2__)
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
            _mm_storeu_pd(f + 2 * i, _mm_mul_pd(_mm_set1_pd(gains[i]), _mm_loadu_pd(f + 2 * i)));
        }
        residual_.step_pairs(f, n);
    }
}
#endif

void LimiterChain::reset() {
    envelope_.reset();
    residual_.reset();
    for (auto& o : offsets_) {
        o.q = 0.0;
    }
}

}  // namespace sorn::dsp
