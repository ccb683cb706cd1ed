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

// The envelope's frame peaks of mono frames, two at a time: max_pd(a, 0) is
// a > 0 ? a : 0, so a NaN or a zero of either sign gives +0, as frame_peak.
void single_peaks(const double* frames, std::size_t count, double* peaks) {
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        simd::store(peaks + i,
                    simd::max(simd::abs(simd::load_unaligned(frames + i)), simd::zeros()));
    }
    for (; i < count; ++i) {
        const double a = std::fabs(frames[i]);
        peaks[i] = a > 0.0 ? a : 0.0;
    }
}

// The same for interleaved stereo frames, frame_peak's two steps.
void pair_peaks(const double* frames, std::size_t count, double* peaks) {
    for (std::size_t i = 0; i < count; ++i) {
        double peak = 0.0;
        const double a0 = std::fabs(frames[2 * i]);
        peak = a0 > peak ? a0 : peak;
        const double a1 = std::fabs(frames[2 * i + 1]);
        peaks[i] = a1 > peak ? a1 : peak;
    }
}

}  // namespace

void LimiterChain::step_block(double* frames, std::size_t count, std::size_t channels,
                              BlockReadout& folded) {
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    if (channels == 2 && peak_hold && count > 0) {
        fold_peak_hold_pairs(frames, count, folded);
        return;
    }
    if (channels == 1 && peak_hold && settings_.mode != Mode::Residual && count > 0) {
        fold_peak_hold_singles(frames, count, folded);
        return;
    }
    if (!peak_hold && (channels == 1 || channels == 2) && count > 0) {
        fold_per_band(frames, count, channels, folded);
        return;
    }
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
                folded.take(r);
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
            folded.take({folded.gain_min, folded.level_max, 0.0, 0.0, 0.0, folded.stage_peak_max});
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

void LimiterChain::fold_peak_hold_pairs(double* frames, std::size_t count, BlockReadout& folded) {
    const bool residual = settings_.mode == Mode::Residual;
    double peaks[kChunkFrames];
    double gains[kChunkFrames];
    double peak = folded.stage_peak_max;
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        double* const f = frames + 2 * start;
        const bool gain = settings_.envelope_on;
        if (gain) {
            // The least gain is folded where the next stage loads the gains.
            pair_peaks(f, n, peaks);
            envelope_.peak_hold_levels_of_peaks(peaks, n, settings_.threshold, gains,
                                                folded.level_max);
        }
        double p;
        if (residual) {
            // The residual stage reads the gained frames only, so the
            // gains and the stage peak can come first, as in step_block.
            p = gain ? apply_gains_peak<true>(f, n, gains, &folded.gain_min)
                     : apply_gains_peak<false>(f, n, gains, nullptr);
            residual_.step_pairs(f, n);
        } else {
            p = gain ? saturate_pairs<true, true>(f, n, gains, &folded.gain_min)
                     : saturate_pairs<false, true>(f, n, gains);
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
    folded.take(constant);
}

void LimiterChain::fold_peak_hold_singles(double* frames, std::size_t count, BlockReadout& folded) {
    alignas(16) double peaks[kChunkFrames];
    double gains[kChunkFrames];
    double peak = folded.stage_peak_max;
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        double* const f = frames + start;
        double p;
        if (settings_.envelope_on) {
            // The least gain is folded where the final stage loads the gains
            // anyway, not on a pass of its own.
            single_peaks(f, n, peaks);
            envelope_.peak_hold_levels_of_peaks(peaks, n, settings_.threshold, gains,
                                                folded.level_max);
            p = saturate_singles<true, true>(f, n, gains, &folded.gain_min);
        } else {
            p = saturate_singles<false, true>(f, n, gains);
        }
        peak = p > peak ? p : peak;
    }
    folded.stage_peak_max = peak;
    // As for the pairs: the readouts these paths hold constant.
    StepReadout constant{1.0, 0.0, 0.0, 0.0, 0.0, peak};
    if (settings_.envelope_on) {
        constant.gain = folded.gain_min;
        constant.level = folded.level_max;
    }
    folded.take(constant);
}

void LimiterChain::fold_per_band(double* frames, std::size_t count, std::size_t channels,
                                 BlockReadout& folded) {
    double gains[kChunkFrames];
    double peak = folded.stage_peak_max;
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        double* const f = frames + channels * start;
        envelope_.per_band_readouts(f, n, channels, settings_.threshold, gains, folded);
        double p = 0.0;
        // The gains are folded already, by per_band_readouts.
        double least = BlockReadout::kInf;
        if (channels == 1 && settings_.mode == Mode::Residual) {
            for (std::size_t i = 0; i < n; ++i) {
                const double q = finish(f + i, 1, gains[i], 0.0, 0.0, 0.0, 0.0).stage_peak;
                p = q > p ? q : p;
            }
        } else if (channels == 1) {
            p = saturate_singles<true, true>(f, n, gains, &least);
        } else if (settings_.mode == Mode::Residual) {
            // As in step_block: the residual stage reads the gained frames only.
            p = apply_gains_peak<true>(f, n, gains, &least);
            residual_.step_pairs(f, n);
        } else {
            p = saturate_pairs<true, true>(f, n, gains, &least);
        }
        peak = p > peak ? p : peak;
    }
    folded.stage_peak_max = peak;
}

template <bool Gain>
double LimiterChain::apply_gains_peak(double* frames, std::size_t count, const double* gains,
                                      double* gain_min) {
    // As in saturate_pairs: per channel, from 0, no NaN let in.
    simd::F64x2 peaks = simd::zeros();
    double least = Gain ? *gain_min : 1.0;
    for (std::size_t i = 0; i < count; ++i) {
        simd::F64x2 x = simd::load_unaligned(frames + 2 * i);
        if constexpr (Gain) {
            const double g = gains[i];
            least = g < least ? g : least;
            x = simd::splat(g) * x;
            simd::store_unaligned(frames + 2 * i, x);
        }
        peaks = simd::max(simd::abs(x), peaks);
    }
    if constexpr (Gain) {
        *gain_min = least;
    }
    return simd::highest(peaks);
}

}  // namespace sorn::dsp
