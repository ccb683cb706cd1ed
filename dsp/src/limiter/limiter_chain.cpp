#include "sorn/dsp/limiter_chain.h"

#include <algorithm>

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
    for (std::size_t i = 0; i < count; ++i) {
        step(frames + i * channels, channels);
    }
}

#if defined(__SSE2__)
template <bool Gain>
void LimiterChain::saturate_pairs(double* frames, std::size_t count, const double* gains) {
    const __m128d threshold = _mm_set1_pd(settings_.threshold);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const auto followers_busy = [&] {
        return _mm_cmpneq_pd(_mm_set_pd(offsets_[1].q, offsets_[0].q), _mm_setzero_pd());
    };
    __m128d followers = followers_busy();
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
        const __m128d over = _mm_or_pd(_mm_cmpgt_pd(_mm_and_pd(x0, magnitude), threshold),
                                       _mm_cmpgt_pd(_mm_and_pd(x1, magnitude), threshold));
        if (_mm_movemask_pd(_mm_or_pd(over, followers)) != 0) {
            // Frame by frame, in order: the first may set a follower going.
            saturate_pair(f, 1.0);
            saturate_pair(f + 2, 1.0);
            followers = followers_busy();
        }
    }
    if (i < count) {
        saturate_pair(frames + 2 * i, Gain ? gains[i] : 1.0);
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
