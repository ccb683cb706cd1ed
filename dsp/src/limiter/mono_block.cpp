// step_mono_block: a mono block of 32-bit samples through the chain in
// place, cut into the steps its scalar twin (widen, step(), narrow, sample by
// sample) takes: under the usual settings the widened samples and their
// peaks, the envelope's gains from them, then the final stage and the output
// gain four samples at a time; under the others, step_block. The meters' form
// folds their values into the same passes.

#include <algorithm>
#include <cmath>

#include "planar_kernels.h"
#include "sorn/dsp/limiter_chain.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

// Where a metered mono block folds and keeps what the meters read (the left
// arrays of the copies).
struct LimiterChain::MonoMetering {
    BlockFold& fold;
    StereoBlockCopies& copies;
};

namespace {

// The samples widened and scaled by `gain`, and their peaks as the
// envelope's frame_peak takes them: max(|x|, 0) gives +0 for a NaN or a zero
// of either sign. When Metered, the samples as given are kept and their
// extremes folded into `lanes`.
template <bool Metered>
void widen_with_peaks(const float* x, std::size_t count, double gain, double* frames, double* peaks,
                      simd::Extremes32& lanes, float* kept) {
    const simd::F64x2 in = simd::splat(gain);
    // Locals: the stores could otherwise alias the lanes.
    simd::Extremes32 folded = lanes;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const simd::F32x4 v = simd::load_unaligned(x + i);
        if constexpr (Metered) {
            folded.take(v);
            simd::store(kept + i, v);
        }
        const simd::F64x2 low = in * simd::widen(v);
        const simd::F64x2 high = in * simd::widen(simd::upper_half(v));
        simd::store(frames + i, low);
        simd::store(frames + i + 2, high);
        simd::store(peaks + i, simd::max(simd::abs(low), simd::zeros()));
        simd::store(peaks + i + 2, simd::max(simd::abs(high), simd::zeros()));
    }
    for (; i < count; ++i) {
        if constexpr (Metered) {
            folded.take(simd::splat(x[i]));
            kept[i] = x[i];
        }
        frames[i] = gain * static_cast<double>(x[i]);
        const double a = std::fabs(frames[i]);
        peaks[i] = a > 0.0 ? a : 0.0;
    }
    lanes = folded;
}

}  // namespace

void LimiterChain::step_mono_block(float* samples, std::size_t count, double input_gain,
                                   double output_gain) {
    mono_block<false>(samples, count, input_gain, output_gain, nullptr);
}

void LimiterChain::step_mono_block(float* samples, std::size_t count, double input_gain,
                                   double output_gain, BlockFold& fold, StereoBlockCopies& copies) {
    MonoMetering meters{fold, copies};
    mono_block<true>(samples, count, input_gain, output_gain, &meters);
}

template <bool Metered>
void LimiterChain::mono_block(float* samples, std::size_t count, double input_gain,
                              double output_gain, MonoMetering* meters) {
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    const bool planar = settings_.mode != Mode::Residual && peak_hold;
    alignas(16) double frames[kChunkFrames];
    alignas(16) double peaks[kChunkFrames];
    alignas(16) double gains[kChunkFrames];
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        float* const x = samples + start;
        simd::Extremes32 in;
        if (!planar) {
            for (std::size_t i = 0; i < n; ++i) {
                if constexpr (Metered) {
                    in.take(simd::splat(x[i]));
                    meters->copies.input_left[i] = x[i];
                }
                frames[i] = input_gain * static_cast<double>(x[i]);
            }
            if constexpr (Metered) {
                meters->fold.input.take(in.lowest(), in.highest());
                step_block(frames, n, 1, meters->fold.readout);
                simd::Extremes64 out;
                for (std::size_t i = 0; i < n; ++i) {
                    out.take(simd::splat(frames[i]));
                    meters->copies.output_left[i] = frames[i];
                }
                meters->fold.output.take(out.lowest(), out.highest());
            } else {
                step_block(frames, n, 1);
            }
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = static_cast<float>(output_gain * frames[i]);
            }
            continue;
        }
        std::size_t wide = 0;
#if defined(SORN_DSP_PLANAR_AVX)
        if (envelope_.isa() == VectorIsa::Avx) {
            if constexpr (Metered) {
                alignas(16) float folds[8];
                simd::store(folds, in.lo);
                simd::store(folds + 4, in.hi);
                wide = detail::mono_peaks_folded_avx(x, n, input_gain, frames, peaks,
                                                     meters->copies.input_left, folds);
                in.lo = simd::load(folds);
                in.hi = simd::load(folds + 4);
            } else {
                wide = detail::mono_peaks_avx(x, n, input_gain, frames, peaks);
            }
        }
#endif
        widen_with_peaks<Metered>(x + wide, n - wide, input_gain, frames + wide, peaks + wide, in,
                                  Metered ? meters->copies.input_left + wide : nullptr);
        if constexpr (Metered) {
            meters->fold.input.take(in.lowest(), in.highest());
        }
        if (settings_.envelope_on) {
            if constexpr (Metered) {
                envelope_.peak_hold_levels_of_peaks(peaks, n, settings_.threshold, gains,
                                                    meters->fold.readout.level_max);
            } else {
                envelope_.peak_hold_gains_of_peaks(peaks, n, settings_.threshold, gains);
            }
            finish_mono<true, Metered>(x, n, frames, gains, output_gain, meters);
        } else {
            finish_mono<false, Metered>(x, n, frames, gains, output_gain, meters);
        }
        if constexpr (Metered) {
            fold_planar_constants(meters->fold.readout);
        }
    }
    if constexpr (Metered) {
        meters->fold.frames += count;
    }
}

template <bool Gain, bool Metered>
void LimiterChain::finish_mono(float* samples, std::size_t count, const double* frames,
                               const double* gains, double output_gain, MonoMetering* meters) {
    const double threshold = settings_.threshold;
    const simd::F64x2 limit = simd::splat(threshold);
    const simd::F64x2 out = simd::splat(output_gain);
    OffsetFollower& follower = offsets_[0];
    // finish() for one channel: the saturator only where the sample is over
    // the threshold or the follower is away from rest.
    const auto exact = [&](double x) {
        return std::fabs(x) > threshold || follower.q != 0.0
                   ? saturator_step(cell_, follower, follower_coef_, threshold, x)
                   : x;
    };
    // The metered folds: stage peaks per lane from 0 (as finish() takes each
    // sample's, no NaN let in), the least gain, the outputs.
    simd::F64x2 stage_peaks = simd::zeros();
    simd::F64x2 least = simd::splat(BlockReadout::kInf);
    simd::Extremes64 outputs;
    // A local: stores through it could otherwise alias `meters`.
    double* const kept = Metered ? meters->copies.output_left : nullptr;
    bool moving = follower.q != 0.0;
    std::size_t i = 0;
#if defined(SORN_DSP_PLANAR_AVX)
    const bool wide = envelope_.isa() == VectorIsa::Avx;
    // The metered folds of the wide stretches, four lanes until they join.
    alignas(32) double folds[16];
    if (Metered && wide) {
        std::fill(folds, folds + 4, BlockReadout::kInf);
        std::fill(folds + 4, folds + 8, 0.0);
        std::fill(folds + 8, folds + 12, BlockReadout::kInf);
        std::fill(folds + 12, folds + 16, -BlockReadout::kInf);
    }
#endif
    for (; i + 4 <= count; i += 4) {
#if defined(SORN_DSP_PLANAR_AVX)
        // The usual stretches four samples to a register, and only the
        // groups that need the exact stage here.
        if (wide && !moving) {
            if constexpr (Metered) {
                i = detail::mono_finish_folded_avx(samples, i, count, frames, output_gain,
                                                   threshold, Gain ? gains : nullptr, kept, folds);
            } else {
                i = detail::mono_finish_avx(samples, i, count, frames, output_gain, threshold,
                                            Gain ? gains : nullptr);
            }
            if (i + 4 > count) {
                break;
            }
        }
#endif
        simd::F64x2 x0 = simd::load(frames + i);
        simd::F64x2 x1 = simd::load(frames + i + 2);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (widened
            // floats hold no signalling NaN), so the product needs no test.
            const simd::F64x2 g0 = simd::load(gains + i);
            const simd::F64x2 g1 = simd::load(gains + i + 2);
            if constexpr (Metered) {
                least = simd::min(g1, simd::min(g0, least));
            }
            x0 = g0 * x0;
            x1 = g1 * x1;
        }
        // A NaN either gives way (it is never over the threshold, and the
        // exact stage passes it as it is) or fails the at-most test and
        // sends the four the exact way, where it passes all the same.
        const simd::F64x2 largest = simd::max(simd::abs(x1), simd::abs(x0));
        if (moving | simd::any(simd::not_at_most(largest, limit))) {
            // In order: the first may set the follower going.
            alignas(16) double four[4];
            simd::store(four, x0);
            simd::store(four + 2, x1);
            double peak = 0.0;
            for (double& v : four) {
                if constexpr (Metered) {
                    const double a = std::fabs(v);
                    peak = a > peak ? a : peak;
                }
                v = exact(v);
            }
            if constexpr (Metered) {
                stage_peaks = simd::max(simd::splat(peak), stage_peaks);
            }
            x0 = simd::load(four);
            x1 = simd::load(four + 2);
            moving = follower.q != 0.0;
        } else if constexpr (Metered) {
            // At most the threshold, so no NaN and no negative zero among
            // the magnitudes: either order gives these bits.
            stage_peaks = simd::max(stage_peaks, largest);
        }
        if constexpr (Metered) {
            outputs.take(x0);
            outputs.take(x1);
            simd::store(kept + i, x0);
            simd::store(kept + i + 2, x1);
        }
        simd::store_unaligned(samples + i,
                              simd::join_lower(simd::narrow(out * x0), simd::narrow(out * x1)));
    }
    for (; i < count; ++i) {
        const double g = Gain ? gains[i] : 1.0;
        const double x = Gain ? g * frames[i] : frames[i];
        const double y = exact(x);
        if constexpr (Metered) {
            const double a = std::fabs(x);
            stage_peaks = simd::max(simd::splat(a > 0.0 ? a : 0.0), stage_peaks);
            least = simd::min(simd::splat(g), least);
            outputs.take(simd::splat(y));
            kept[i] = y;
        }
        samples[i] = static_cast<float>(output_gain * y);
    }
    if constexpr (Metered) {
#if defined(SORN_DSP_PLANAR_AVX)
        if (wide) {
            // No NaN in them: the lanes join in any order.
            const auto pair_of = [&](std::size_t k, bool lowest) {
                const simd::F64x2 a = simd::load(folds + k);
                const simd::F64x2 b = simd::load(folds + k + 2);
                return lowest ? simd::min(a, b) : simd::max(a, b);
            };
            least = simd::min(pair_of(0, true), least);
            stage_peaks = simd::max(pair_of(4, false), stage_peaks);
            outputs.lo = simd::min(pair_of(8, true), outputs.lo);
            outputs.hi = simd::max(pair_of(12, false), outputs.hi);
        }
#endif
        BlockReadout& r = meters->fold.readout;
        const double peak = simd::highest(stage_peaks);
        r.stage_peak_max = peak > r.stage_peak_max ? peak : r.stage_peak_max;
        if constexpr (Gain) {
            const double g = simd::lowest(least);
            r.gain_min = g < r.gain_min ? g : r.gain_min;
        }
        meters->fold.output.take(outputs.lowest(), outputs.highest());
    }
}

}  // namespace sorn::dsp
