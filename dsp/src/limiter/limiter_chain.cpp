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

namespace {

#if defined(__SSE2__)
// Four samples widened and scaled, low two then high two: the conversion and
// the product every other path takes.
inline void widen_four(const float* x, __m128d gain, __m128d& low, __m128d& high) {
    const __m128 v = _mm_loadu_ps(x);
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
    constexpr std::size_t kChunk = 256;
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
                finish_planar<false>(l, r, n, input_gain, output_gain, nullptr);
                continue;
            }
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                __m128d l0, l1, r0, r1;
                widen_four(l + i, in, l0, l1);
                widen_four(r + i, in, r0, r1);
                _mm_store_pd(peaks + i, frame_peaks(l0, r0));
                _mm_store_pd(peaks + i + 2, frame_peaks(l1, r1));
            }
            for (; i < n; ++i) {
                _mm_store_sd(peaks + i, frame_peaks(widen_one(l + i, in), widen_one(r + i, in)));
            }
            envelope_.peak_hold_gains_of_peaks(peaks, n, settings_.threshold, gains);
            finish_planar<true>(l, r, n, input_gain, output_gain, gains);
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
        step_block(frames, n, 2);
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = static_cast<float>(output_gain * frames[2 * i]);
            r[i] = static_cast<float>(output_gain * frames[2 * i + 1]);
        }
    }
}

#if defined(__SSE2__)
template <bool Gain>
void LimiterChain::finish_planar(float* left, float* right, std::size_t count, double input_gain,
                                 double output_gain, const double* gains) {
    const __m128d in = _mm_set1_pd(input_gain);
    const __m128d out = _mm_set1_pd(output_gain);
    const __m128d threshold = _mm_set1_pd(settings_.threshold);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const auto mag = [&](__m128d x) { return _mm_and_pd(x, magnitude); };
    const auto followers_busy = [&] {
        return _mm_movemask_pd(
                   _mm_cmpneq_pd(_mm_set_pd(offsets_[1].q, offsets_[0].q), _mm_setzero_pd())) != 0;
    };
    // While a follower moves, every frame takes the exact stage.
    bool followers = followers_busy();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d l0, l1, r0, r1;
        widen_four(left + i, in, l0, l1);
        widen_four(right + i, in, r0, r1);
        if constexpr (Gain) {
            // A gain of exactly 1 leaves every value as it is (widened floats
            // hold no signalling NaN), so the product needs no test.
            const __m128d g0 = _mm_load_pd(gains + i);
            const __m128d g1 = _mm_load_pd(gains + i + 2);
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
        if (followers || _mm_movemask_pd(_mm_cmpnle_pd(largest, threshold)) != 0) {
            // Frame by frame, in order: the first may set a follower going.
            alignas(16) double frames[8];
            _mm_store_pd(frames, _mm_unpacklo_pd(l0, r0));
            _mm_store_pd(frames + 2, _mm_unpackhi_pd(l0, r0));
            _mm_store_pd(frames + 4, _mm_unpacklo_pd(l1, r1));
            _mm_store_pd(frames + 6, _mm_unpackhi_pd(l1, r1));
            for (std::size_t k = 0; k < 8; k += 2) {
                saturate_pair(frames + k, 1.0);
            }
            l0 = _mm_unpacklo_pd(_mm_load_pd(frames), _mm_load_pd(frames + 2));
            r0 = _mm_unpackhi_pd(_mm_load_pd(frames), _mm_load_pd(frames + 2));
            l1 = _mm_unpacklo_pd(_mm_load_pd(frames + 4), _mm_load_pd(frames + 6));
            r1 = _mm_unpackhi_pd(_mm_load_pd(frames + 4), _mm_load_pd(frames + 6));
            followers = followers_busy();
        }
        narrow_four(out, l0, l1, left + i);
        narrow_four(out, r0, r1, right + i);
    }
    for (; i < count; ++i) {
        alignas(16) double frame[2];
        _mm_store_pd(frame, _mm_unpacklo_pd(widen_one(left + i, in), widen_one(right + i, in)));
        saturate_pair(frame, Gain ? gains[i] : 1.0);
        const __m128d y = _mm_load_pd(frame);
        narrow_one(out, y, left + i);
        narrow_one(out, _mm_unpackhi_pd(y, y), right + i);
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
