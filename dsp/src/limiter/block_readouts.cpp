// The chain's block step with its readouts folded, for the meters: the same
// stages and arithmetic as step_block, with the few readout folds each stage
// can take from values it holds anyway.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/limiter_chain.h"

namespace sorn::dsp {

namespace {

void fold(BlockReadout& into, const StepReadout& r) {
    into.gain_min = r.gain < into.gain_min ? r.gain : into.gain_min;
    into.level_max = r.level > into.level_max ? r.level : into.level_max;
    into.low_max = r.low > into.low_max ? r.low : into.low_max;
    into.mid_max = r.mid > into.mid_max ? r.mid : into.mid_max;
    into.high_max = r.high > into.high_max ? r.high : into.high_max;
    into.stage_peak_max = r.stage_peak > into.stage_peak_max ? r.stage_peak : into.stage_peak_max;
}

}  // namespace

void EnvelopeLimiter::peak_hold_readouts(const double* frames, std::size_t count,
                                         std::size_t channels, double threshold, double* gains,
                                         double& gain_min, double& level_max) {
    double held = held_;
    std::uint32_t counter = hold_counter_;
    double gain = gain_;
    double lowest = gain_min;
    double highest = level_max;
    const std::uint32_t hold_samples = hold_samples_;
    const double attack = attack_coef_;
    const double release = release_coef_;
    const auto run = [&](auto width) {
        constexpr std::size_t n = decltype(width)::value;
        const std::size_t stride = n == 0 ? channels : n;
        for (std::size_t i = 0; i < count; ++i) {
            double peak;
            if constexpr (n == 2) {
                const double* f = frames + 2 * i;
                peak = 0.0;
                const double a0 = std::fabs(f[0]);
                peak = a0 > peak ? a0 : peak;
                const double a1 = std::fabs(f[1]);
                peak = a1 > peak ? a1 : peak;
            } else {
                peak = frame_peak(frames + i * stride, stride);
            }
            const double level = hold_peak(peak, held, counter, hold_samples);
            const double g = smooth_gain_unwaited(level, threshold, gain, attack, release);
            gains[i] = g;
            // Off the gain recurrence: these folds wait for it, it never for them.
            highest = level > highest ? level : highest;
            lowest = g < lowest ? g : lowest;
        }
    };
    if (channels == 2) {
        run(std::integral_constant<std::size_t, 2>{});
    } else if (channels == 1) {
        run(std::integral_constant<std::size_t, 1>{});
    } else {
        run(std::integral_constant<std::size_t, 0>{});
    }
    held_ = held;
    hold_counter_ = counter;
    gain_ = gain;
    gain_min = lowest;
    level_max = highest;
}

void LimiterChain::step_block(double* frames, std::size_t count, std::size_t channels,
                              BlockReadout& folded) {
#if defined(__SSE2__)
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    if (channels == 2 && peak_hold && count > 0) {
        const bool residual = settings_.mode == Mode::Residual;
        constexpr std::size_t kChunk = 256;
        double gains[kChunk];
        double peak = folded.stage_peak_max;
        for (std::size_t start = 0; start < count; start += kChunk) {
            const std::size_t n = std::min(kChunk, count - start);
            double* const f = frames + 2 * start;
            const bool gain = settings_.envelope_on;
            if (gain) {
                envelope_.peak_hold_readouts(f, n, 2, settings_.threshold, gains, folded.gain_min,
                                             folded.level_max);
            }
            double p;
            if (residual) {
                // The residual stage reads the gained frames only, so the
                // gains and the stage peak can come first, as in step_block.
                p = gain ? apply_gains_peak<true>(f, n, gains)
                         : apply_gains_peak<false>(f, n, gains);
                residual_.step_pairs(f, n);
            } else {
                p = gain ? saturate_pairs_peak<true>(f, n, gains)
                         : saturate_pairs_peak<false>(f, n, gains);
            }
            peak = p > peak ? p : peak;
        }
        folded.stage_peak_max = peak;
        // The readouts these paths hold constant: no band envelopes from peak
        // hold, and with the envelope off a gain of 1 and a level of 0.
        StepReadout constant{1.0, 0.0, 0.0, 0.0, 0.0, peak};
        if (settings_.envelope_on) {
            constant.gain = folded.gain_min;
            constant.level = folded.level_max;
        }
        fold(folded, constant);
        return;
    }
#endif
    // Frame by frame, with the usual channel counts known at compile time so
    // that step() is compiled for them. Only the per-band detector reports
    // band envelopes; otherwise they are 0, folded once.
    const bool bands = settings_.envelope_on && settings_.envelope.detector == Detector::PerBand;
    const auto run = [&](auto width, auto with_bands) {
        constexpr std::size_t n = decltype(width)::value;
        const std::size_t stride = n == 0 ? channels : n;
        for (std::size_t i = 0; i < count; ++i) {
            const StepReadout r = step(frames + i * stride, stride);
            if constexpr (decltype(with_bands)::value) {
                fold(folded, r);
            } else {
                folded.gain_min = r.gain < folded.gain_min ? r.gain : folded.gain_min;
                folded.level_max = r.level > folded.level_max ? r.level : folded.level_max;
                folded.stage_peak_max =
                    r.stage_peak > folded.stage_peak_max ? r.stage_peak : folded.stage_peak_max;
            }
        }
    };
    const auto run_for = [&](auto width) {
        if (bands) {
            run(width, std::true_type{});
            return;
        }
        run(width, std::false_type{});
        if (count > 0) {
            fold(folded, {folded.gain_min, folded.level_max, 0.0, 0.0, 0.0, folded.stage_peak_max});
        }
    };
    if (channels == 2) {
        run_for(std::integral_constant<std::size_t, 2>{});
    } else if (channels == 1) {
        run_for(std::integral_constant<std::size_t, 1>{});
    } else {
        run_for(std::integral_constant<std::size_t, 0>{});
    }
}

#if defined(__SSE2__)
template <bool Gain>
double LimiterChain::apply_gains_peak(double* frames, std::size_t count, const double* gains) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    // As in saturate_pairs_peak: per channel, from 0, no NaN let in.
    __m128d peaks = _mm_setzero_pd();
    for (std::size_t i = 0; i < count; ++i) {
        __m128d x = _mm_loadu_pd(frames + 2 * i);
        if constexpr (Gain) {
            x = _mm_mul_pd(_mm_set1_pd(gains[i]), x);
            _mm_storeu_pd(frames + 2 * i, x);
        }
        peaks = _mm_max_pd(_mm_and_pd(x, magnitude), peaks);
    }
    return _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(peaks, peaks), peaks));
}

template <bool Gain>
double LimiterChain::saturate_pairs_peak(double* frames, std::size_t count, const double* gains) {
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
            x0 = _mm_mul_pd(_mm_set1_pd(gains[i]), x0);
            x1 = _mm_mul_pd(_mm_set1_pd(gains[i + 1]), x1);
            _mm_storeu_pd(f, x0);
            _mm_storeu_pd(f + 2, x1);
        }
        const __m128d a0 = _mm_and_pd(x0, magnitude);
        const __m128d a1 = _mm_and_pd(x1, magnitude);
        peaks = _mm_max_pd(a1, _mm_max_pd(a0, peaks));
        const __m128d over = _mm_or_pd(_mm_cmpgt_pd(a0, threshold), _mm_cmpgt_pd(a1, threshold));
        if (_mm_movemask_pd(_mm_or_pd(over, followers)) != 0) {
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
#endif

}  // namespace sorn::dsp
