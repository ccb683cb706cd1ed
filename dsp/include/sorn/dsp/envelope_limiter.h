#pragma once
// The envelope limiter: one smoothed gain for all channels that brings the
// detected level down to the threshold. Two detectors feed it: a wideband peak
// with a hold time (release in the gain smoothing), or the per-band detector
// (release in each band envelope, the gain then smooths with the attack
// coefficient both ways). No look-ahead: the final stage catches what the
// lagging gain lets through. The limiter only computes the gain.
//
// The constructor allocates one BandDetector per channel; update(), reset()
// and step() allocate nothing and are real-time safe.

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

}  // namespace sorn::dsp
