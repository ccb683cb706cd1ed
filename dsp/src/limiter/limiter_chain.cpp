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
        double gains[kChunkFrames];
        for (std::size_t start = 0; start < count; start += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, count - start);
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
    if (channels == 1 && settings_.mode != Mode::Residual && peak_hold) {
        double gains[kChunkFrames];
        for (std::size_t start = 0; start < count; start += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, count - start);
            double* const f = frames + start;
            if (settings_.envelope_on) {
                envelope_.peak_hold_gains(f, n, 1, settings_.threshold, gains);
                saturate_singles<true>(f, n, gains);
            } else {
                saturate_singles<false>(f, n, gains);
            }
        }
        return;
    }
    if (settings_.envelope_on && settings_.envelope.detector == Detector::PerBand) {
        // The band detector over the block, then the final stage frame by frame.
        double gains[kChunkFrames];
        for (std::size_t start = 0; start < count; start += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, count - start);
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
double LimiterChain::saturate_pairs(double* frames, std::size_t count, const double* gains,
                                    double* gain_min) {
    const simd::F64x2 threshold = simd::splat(settings_.threshold);
    const auto followers_busy = [&] {
        return simd::not_equal(simd::pair(offsets_[0].q, offsets_[1].q), simd::zeros());
    };
    simd::F64x2 followers = followers_busy();
    // Per channel, the largest |x| entering the stage. saturate_pair starts
    // each frame's peak at 0 and lets no NaN in; max_pd(a, p) is a > p ? a : p.
    simd::F64x2 peaks = simd::zeros();
    // The gains are never NaN, so the running value may come first.
    simd::F64x2 least = simd::splat(Peak && Gain ? *gain_min : 1.0);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        double* const f = frames + 2 * i;
        simd::F64x2 x0 = simd::load_unaligned(f);
        simd::F64x2 x1 = simd::load_unaligned(f + 2);
        if constexpr (Peak && Gain) {
            least = simd::min(least, simd::load_unaligned(gains + i));
        }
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
        if constexpr (Peak && Gain) {
            least = simd::min(least, simd::splat(gains[i]));
        }
        const double p = saturate_pair(frames + 2 * i, Gain ? gains[i] : 1.0);
        peak = p > peak ? p : peak;
    }
    if constexpr (Peak && Gain) {
        *gain_min = simd::lowest(least);
    }
    return peak;
}

// The metered block path's forms (block_readouts.cpp).
template double LimiterChain::saturate_pairs<true, true>(double*, std::size_t, const double*,
                                                         double*);
template double LimiterChain::saturate_pairs<false, true>(double*, std::size_t, const double*,
                                                          double*);

template <bool Gain, bool Peak>
double LimiterChain::saturate_singles(double* frames, std::size_t count, const double* gains,
                                      double* gain_min) {
    const double threshold = settings_.threshold;
    const simd::F64x2 limit = simd::splat(threshold);
    OffsetFollower& follower = offsets_[0];
    // As finish() for one channel: each frame's peak from 0, no NaN let in.
    simd::F64x2 peaks = simd::zeros();
    // The gains are never NaN, so the running value may come first.
    simd::F64x2 least = simd::splat(Peak && Gain ? *gain_min : 1.0);
    const auto exact = [&](double* f) {
        const double x = *f;
        if (std::fabs(x) > threshold || follower.q != 0.0) {
            *f = saturator_step(cell_, follower, follower_coef_, threshold, x);
        }
    };
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        double* const f = frames + i;
        simd::F64x2 x = simd::load_unaligned(f);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (these frames
            // hold no signalling NaN), so the product needs no test.
            const simd::F64x2 g = simd::load_unaligned(gains + i);
            if constexpr (Peak) {
                least = simd::min(least, g);
            }
            x = g * x;
            simd::store_unaligned(f, x);
        }
        const simd::F64x2 a = simd::abs(x);
        const bool over = simd::lane_bits(simd::greater(a, limit)) != 0;
        if constexpr (Peak) {
            peaks = simd::max(a, peaks);  // after the test, which then needs no copy of a
        }
        if (over || follower.q != 0.0) {
            // In order: the first may set the follower going.
            exact(f);
            exact(f + 1);
        }
    }
    double peak = simd::highest(peaks);
    if (i < count) {
        double* const f = frames + i;
        if constexpr (Gain) {
            if constexpr (Peak) {
                least = simd::min(least, simd::splat(gains[i]));
            }
            *f = gains[i] * *f;
        }
        const double a = std::fabs(*f);
        peak = a > peak ? a : peak;
        exact(f);
    }
    if constexpr (Peak && Gain) {
        *gain_min = simd::lowest(least);
    }
    return peak;
}

template double LimiterChain::saturate_singles<true, true>(double*, std::size_t, const double*,
                                                           double*);
template double LimiterChain::saturate_singles<false, true>(double*, std::size_t, const double*,
                                                            double*);

void LimiterChain::residual_block(double* frames, std::size_t count) {
    if (!settings_.envelope_on) {
        residual_.step_pairs(frames, count);
        return;
    }
    // The envelope reads the stage's input only, so its gains for a whole
    // chunk can come first.
    double gains[kChunkFrames];
    const double threshold = settings_.threshold;
    for (std::size_t start = 0; start < count; start += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, count - start);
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
