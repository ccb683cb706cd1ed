#pragma once
// The envelope limiter: one smoothed gain for all channels that brings the
// detected level down to the threshold. Two detectors feed it: a wideband peak
// with a hold time (release in the gain smoothing), or the per-band detector
// (release in each band envelope, the gain then smooths with the attack
// coefficient both ways). No look-ahead: the final stage catches what the
// lagging gain lets through. The limiter only computes the gain.
//
// The constructor allocates one BandDetector per channel; update(), reset()
// and step() allocate nothing and are real-time safe. The peak-hold path and
// the gain computer are defined inline below: they cost a few comparisons and
// one multiply-add per sample, less than a call.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorn/dsp/band_detector.h"
#include "sorn/dsp/chain_settings.h"

namespace sorn::dsp {

struct EnvelopeReadout {
    double gain;   // smoothed gain for this sample, <= 1
    double level;  // detected level the gain was computed from
    double low;    // band envelopes of the channel that set the level
    double mid;    // (all 0 with the peak-hold detector)
    double high;
};

class EnvelopeLimiter {
public:
    // Band release frequencies: a band releases over `periods` of these.
    static constexpr double kBandReleaseHz[3] = {20.0, 150.0, 1500.0};

    EnvelopeLimiter(double sample_rate, std::size_t channels, const EnvelopeSettings& settings);

    // Recomputes coefficients; resets first only when the detector kind changes.
    void update(const EnvelopeSettings& settings);

    // Held level 0, hold counter 0, band detectors at rest, gain 1.
    void reset();

    // Reads one frame (one sample per channel, channels == channels()),
    // updates detector and gain. The frame is not changed.
    EnvelopeReadout step(const double* frame, std::size_t channels, double threshold);

    std::size_t channels() const { return detectors_.size(); }
    const EnvelopeSettings& settings() const { return settings_; }
    double gain() const { return gain_; }
    double attack_coefficient() const { return attack_coef_; }
    double release_coefficient() const { return release_coef_; }
    const BandRelease& band_release() const { return band_release_; }
    std::uint32_t hold_samples() const { return hold_samples_; }

private:
    void compute_coefficients();
    double peak_hold_level(const double* frame, std::size_t channels);
    EnvelopeReadout step_per_band(const double* frame, std::size_t channels, double threshold);
    double next_gain(double level, double threshold, bool per_band);

    std::vector<BandDetector> detectors_;
    EnvelopeSettings settings_;
    double sample_rate_;
    double attack_coef_ = 0.0;
    double release_coef_ = 0.0;
    BandRelease band_release_{0.0, 0.0, 0.0};
    double held_ = 0.0;
    std::uint32_t hold_counter_ = 0;
    double gain_ = 1.0;
    std::uint32_t hold_samples_ = 0;
};

// ---------------------------------------------------------------------------

inline double EnvelopeLimiter::peak_hold_level(const double* frame, std::size_t channels) {
    double level = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
        const double a = std::fabs(frame[c]);
        if (a > level) {
            level = a;
        }
    }
    if (level >= held_) {
        held_ = level;
        hold_counter_ = hold_samples_;
    } else if (level >= 0.9999 * held_) {
        hold_counter_ = hold_samples_;
    } else if (hold_counter_ > 0) {
        --hold_counter_;
    } else {
        // Drops at once to the current level. Written as an assignment rather
        // than max(held·0, level): an infinite held level would make that NaN
        // and the gain would stay NaN for good.
        held_ = level;
    }
    return held_;
}

inline double EnvelopeLimiter::next_gain(double level, double threshold, bool per_band) {
    const double target = threshold >= level ? 1.0 : threshold / level;
    double c = attack_coef_;
    if (!(target < gain_) && !per_band) {
        c = release_coef_;
    }
    gain_ = (1.0 - c) * target + c * gain_;
    if (target == 1.0 && 1.0 - gain_ < 1e-6) {
        gain_ = 1.0;
    }
    return gain_;
}

inline EnvelopeReadout EnvelopeLimiter::step(const double* frame, std::size_t channels,
                                             double threshold) {
    if (settings_.detector == Detector::PerBand) {
        return step_per_band(frame, channels, threshold);
    }
    const double level = peak_hold_level(frame, channels);
    return {next_gain(level, threshold, false), level, 0.0, 0.0, 0.0};
}

}  // namespace sorn::dsp
