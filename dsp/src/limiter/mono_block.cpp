// step_mono_block: a mono block of 32-bit samples through the chain in
// place, cut into the steps its scalar twin (widen, step(), narrow, sample by
// sample) takes: under the usual settings the widened samples and their
// peaks, the envelope's gains from them, then the final stage and the output
// gain four samples at a time; under the others, step_block.

#include <algorithm>
#include <cmath>

#include "sorn/dsp/limiter_chain.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

namespace {

// The samples widened and scaled by `gain`, and their peaks as the
// envelope's frame_peak takes them: max(|x|, 0) gives +0 for a NaN or a zero
// of either sign.
void widen_with_peaks(const float* x, std::size_t count, double gain, double* frames,
                      double* peaks) {
    const simd::F64x2 in = simd::splat(gain);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const simd::F32x4 v = simd::load_unaligned(x + i);
        const simd::F64x2 low = in * simd::widen(v);
        const simd::F64x2 high = in * simd::widen(simd::upper_half(v));
        simd::store(frames + i, low);
        simd::store(frames + i + 2, high);
        simd::store(peaks + i, simd::max(simd::abs(low), simd::zeros()));
        simd::store(peaks + i + 2, simd::max(simd::abs(high), simd::zeros()));
    }
    for (; i < count; ++i) {
        frames[i] = gain * static_cast<double>(x[i]);
        const double a = std::fabs(frames[i]);
        peaks[i] = a > 0.0 ? a : 0.0;
    }
}

}  // namespace

void LimiterChain::step_mono_block(float* samples, std::size_t count, double input_gain,
                                   double output_gain) {
    const bool peak_hold =
        !settings_.envelope_on || settings_.envelope.detector == Detector::PeakHold;
    const bool planar = settings_.mode != Mode::Residual && peak_hold;
    alignas(16) double frames[kChunkFrames];
    alignas(16) double peaks[kChunkFrames];
    alignas(16) double gains[kChunkFrames];
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
        float* const x = samples + start;
        if (!planar) {
            for (std::size_t i = 0; i < n; ++i) {
                frames[i] = input_gain * static_cast<double>(x[i]);
            }
            step_block(frames, n, 1);
            for (std::size_t i = 0; i < n; ++i) {
                x[i] = static_cast<float>(output_gain * frames[i]);
            }
            continue;
        }
        widen_with_peaks(x, n, input_gain, frames, peaks);
        if (settings_.envelope_on) {
            envelope_.peak_hold_gains_of_peaks(peaks, n, settings_.threshold, gains);
            finish_mono<true>(x, n, frames, gains, output_gain);
        } else {
            finish_mono<false>(x, n, frames, gains, output_gain);
        }
    }
}

template <bool Gain>
void LimiterChain::finish_mono(float* samples, std::size_t count, const double* frames,
                               const double* gains, double output_gain) {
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
    bool moving = follower.q != 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        simd::F64x2 x0 = simd::load(frames + i);
        simd::F64x2 x1 = simd::load(frames + i + 2);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (widened
            // floats hold no signalling NaN), so the product needs no test.
            x0 = simd::load(gains + i) * x0;
            x1 = simd::load(gains + i + 2) * x1;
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
            for (double& v : four) {
                v = exact(v);
            }
            x0 = simd::load(four);
            x1 = simd::load(four + 2);
            moving = follower.q != 0.0;
        }
        simd::store_unaligned(samples + i,
                              simd::join_lower(simd::narrow(out * x0), simd::narrow(out * x1)));
    }
    for (; i < count; ++i) {
        const double x = Gain ? gains[i] * frames[i] : frames[i];
        samples[i] = static_cast<float>(output_gain * exact(x));
    }
}

}  // namespace sorn::dsp
