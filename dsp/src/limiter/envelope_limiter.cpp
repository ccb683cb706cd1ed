#include "sorn/dsp/envelope_limiter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace sorn::dsp {

namespace {

double one_pole(double seconds, double sample_rate) {
    return seconds > 0.0 ? std::exp(-1.0 / (seconds * sample_rate)) : 0.0;
}

std::uint32_t samples_of(double seconds, double sample_rate) {
    const double n = std::round(seconds * sample_rate);
    if (!(n > 0.0)) {
        return 0;  // also NaN
    }
    if (n >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<std::uint32_t>(n);
}

}  // namespace

EnvelopeLimiter::EnvelopeLimiter(double sample_rate, std::size_t channels,
                                 const EnvelopeSettings& settings)
    : detectors_(channels, BandDetector(sample_rate)),
      settings_(settings),
      sample_rate_(sample_rate) {
    compute_coefficients();
}

void EnvelopeLimiter::update(const EnvelopeSettings& settings) {
    // A held level of one detector must never feed the other.
    if (settings.detector != settings_.detector) {
        reset();
    }
    settings_ = settings;
    compute_coefficients();
}

void EnvelopeLimiter::reset() {
    held_ = 0.0;
    hold_counter_ = 0;
    for (auto& d : detectors_) {
        d.reset();
    }
    gain_ = 1.0;
}

void EnvelopeLimiter::compute_coefficients() {
    attack_coef_ = one_pole(settings_.attack, sample_rate_);
    release_coef_ = one_pole(settings_.release, sample_rate_);
    for (std::size_t k = 0; k < 3; ++k) {
        band_release_[k] = one_pole(settings_.periods / kBandReleaseHz[k], sample_rate_);
    }
    for (auto& d : detectors_) {
        d.set_release(band_release_);
    }
    hold_samples_ = samples_of(settings_.hold, sample_rate_);
}

void EnvelopeLimiter::peak_hold_gains(const double* frames, std::size_t count, std::size_t channels,
                                      double threshold, double* gains) {
    // Locals: stores into gains[] could otherwise alias the members.
    double held = held_;
    std::uint32_t counter = hold_counter_;
    double gain = gain_;
    const std::uint32_t hold_samples = hold_samples_;
    const double attack = attack_coef_;
    const double release = release_coef_;
    const auto run = [&](auto width) {
        constexpr std::size_t n = decltype(width)::value;
        const std::size_t stride = n == 0 ? channels : n;
        for (std::size_t i = 0; i < count; ++i) {
            double peak;
            if constexpr (n == 2) {
                // frame_peak's two steps, written out.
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
            gains[i] = smooth_gain_unwaited(level, threshold, gain, attack, release);
        }
    };
    // The usual channel counts with the frame's width known at compile time.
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
}

void EnvelopeLimiter::per_band_gains(const double* frames, std::size_t count, std::size_t channels,
                                     double threshold, double* gains) {
    if (channels != 1 && channels != 2) {
        for (std::size_t i = 0; i < count; ++i) {
            gains[i] = step_per_band(frames + i * channels, channels, threshold).gain;
        }
        return;
    }
    constexpr std::size_t kChunk = 256;
    double sums[2 * kChunk];
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        const double* const f = frames + channels * start;
        if (channels == 2) {
            BandDetector::step_pair_sums(detectors_[0], detectors_[1], f, n, sums, isa_);
        } else {
            detectors_[0].step_sums(f, n, sums, isa_);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // step_per_band's choice of the loudest channel, on the sums alone.
            double level = 0.0;
            for (std::size_t c = 0; c < channels; ++c) {
                const double sum = sums[channels * i + c];
                if (sum > level) {
                    level = sum;
                }
            }
            gains[start + i] = next_gain(level, threshold, true);
        }
    }
}

EnvelopeReadout EnvelopeLimiter::step_per_band(const double* frame, std::size_t channels,
                                               double threshold) {
    double level = 0.0;
    BandLevels bands{0.0, 0.0, 0.0};
    const auto take = [&](const BandLevels& b) {
        const double sum = b.low + b.mid + b.high;
        if (sum > level) {
            level = sum;
            bands = b;
        }
    };
    if (channels == 2) {
        BandLevels left;
        BandLevels right;
        BandDetector::step_pair(detectors_[0], detectors_[1], frame[0], frame[1], left, right,
                                isa_);
        take(left);
        take(right);
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            take(detectors_[c].step(frame[c]));
        }
    }
    return {next_gain(level, threshold, true), level, bands.low, bands.mid, bands.high};
}

}  // namespace sorn::dsp
