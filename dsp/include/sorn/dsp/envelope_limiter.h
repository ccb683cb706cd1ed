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
#include "sorn/dsp/block_fold.h"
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

    // The smallest gain g with 1 − g < 1e-6 in double arithmetic. For g in
    // [0.5, 2] the difference 1 − g is exact (Sterbenz), so the test is
    // monotone there; below 0.5 it fails and above 2 it holds, both ways.
    // Hence, for every double g (NaN included): 1 − g < 1e-6 ⟺ g ≥ kSnapFloor.
    static constexpr double kSnapFloor = 0x1.ffffde7210beap-1;

    EnvelopeLimiter(double sample_rate, std::size_t channels, const EnvelopeSettings& settings);

    // Recomputes coefficients; resets first only when the detector kind changes.
    void update(const EnvelopeSettings& settings);

    // Held level 0, hold counter 0, band detectors at rest, gain 1.
    void reset();

    // Reads one frame (one sample per channel, channels == channels()),
    // updates detector and gain. The frame is not changed.
    EnvelopeReadout step(const double* frame, std::size_t channels, double threshold);

    // The peak-hold detector over `count` interleaved frames: gains[i] is the
    // gain step() would return for frame i, with the same state afterwards.
    // The detector kind must be peak hold. The loop carries nothing but the
    // held level, its counter and the gain, so the detection of later frames
    // overlaps the gain recurrence of earlier ones.
    void peak_hold_gains(const double* frames, std::size_t count, std::size_t channels,
                         double threshold, double* gains);
    // The same from the frames' peaks, peaks[i] = max(|x|) over frame i as
    // step() takes it (0 for a frame of NaNs). gains must not overlap peaks.
    // The held level's target and terms are worked out only when the level
    // changes, so the loop carries little besides the gain's own step.
    void peak_hold_gains_of_peaks(const double* peaks, std::size_t count, double threshold,
                                  double* gains);
    // The same, with each frame's detected level folded into level_max (taken
    // only if larger): once per change of the held level, not per frame.
    void peak_hold_levels_of_peaks(const double* peaks, std::size_t count, double threshold,
                                   double* gains, double& level_max);

    // The per-band detector over `count` interleaved frames: gains[i] is the
    // gain step() would return for frame i, with the same state afterwards.
    // The detector kind must be per band. The band filters run over the
    // block stage by stage (see BandDetector::step_sums), with the vector
    // instructions chosen when the limiter was built.
    void per_band_gains(const double* frames, std::size_t count, std::size_t channels,
                        double threshold, double* gains);
    // per_band_gains for the meters, with the readouts of step() folded into
    // `folded` as BlockReadout::take would (every field but the stage peak).
    void per_band_readouts(const double* frames, std::size_t count, std::size_t channels,
                           double threshold, double* gains, BlockReadout& folded);

    // The vector instructions the block forms use; set_isa() picks one the
    // build and processor support (VectorIsa::Sse2 always is).
    VectorIsa isa() const { return isa_; }
    void set_isa(VectorIsa isa) {
        isa_ = isa == VectorIsa::Avx && !HilbertPair::avx_supported() ? VectorIsa::Sse2 : isa;
    }

    std::size_t channels() const { return detectors_.size(); }
    const EnvelopeSettings& settings() const { return settings_; }
    double gain() const { return gain_; }
    double attack_coefficient() const { return attack_coef_; }
    double release_coefficient() const { return release_coef_; }
    const BandRelease& band_release() const { return band_release_; }
    std::uint32_t hold_samples() const { return hold_samples_; }

private:
    // The detector and gain steps on state passed in, so that a block loop
    // can keep that state in registers.
    static double frame_peak(const double* frame, std::size_t channels);
    static double hold_peak(double level, double& held, std::uint32_t& counter,
                            std::uint32_t hold_samples);
    static double smooth_gain(double level, double threshold, double& gain, double attack,
                              double release, bool per_band);
    // The same bits as smooth_gain for the peak-hold detector, arranged for a
    // block loop, where it is faster; frame by frame the plain form is.
    static double smooth_gain_unwaited(double level, double threshold, double& gain, double attack,
                                       double release);

    template <bool Levels>
    void peak_hold_run(const double* peaks, std::size_t count, double threshold, double* gains,
                       double& level_max);

    // For per_band_gains, from `count` frames' band sums (Channels per
    // frame): each frame's (1 − attack)·target in terms and, in floors, the
    // least gain its step snaps to 1 (kSnapFloor where the target is 1, else
    // NaN, which no gain reaches).
    template <std::size_t Channels>
    void gain_terms(const double* sums, std::size_t count, double threshold, double* terms,
                    double* floors) const;
    // gain_terms for one or two channels, with the vector instructions of isa().
    void gain_terms_of(const double* sums, std::size_t count, std::size_t channels,
                       double threshold, double* terms, double* floors) const;
    // The gain recurrence over those terms: gains[i] for each frame, the
    // gain left in gain_, and when Fold each gain folded into gain_min.
    template <bool Fold>
    void gain_run(const double* terms, const double* floors, std::size_t count, double* gains,
                  double& gain_min);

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
    VectorIsa isa_ = HilbertPair::best_isa();
};

// ---------------------------------------------------------------------------

inline double EnvelopeLimiter::frame_peak(const double* frame, std::size_t channels) {
    double level = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
        const double a = std::fabs(frame[c]);
        if (a > level) {
            level = a;
        }
    }
    return level;
}

inline double EnvelopeLimiter::hold_peak(double level, double& held, std::uint32_t& counter,
                                         std::uint32_t hold_samples) {
    if (level >= held) {
        held = level;
        counter = hold_samples;
    } else if (level >= 0.9999 * held) {
        counter = hold_samples;
    } else if (counter > 0) {
        --counter;
    } else {
        // Drops at once to the current level. Written as an assignment rather
        // than max(held·0, level): an infinite held level would make that NaN
        // and the gain would stay NaN for good.
        held = level;
    }
    return held;
}

inline double EnvelopeLimiter::smooth_gain(double level, double threshold, double& gain,
                                           double attack, double release, bool per_band) {
    const double target = threshold >= level ? 1.0 : threshold / level;
    double c = attack;
    if (!(target < gain) && !per_band) {
        c = release;
    }
    gain = (1.0 - c) * target + c * gain;
    if (target == 1.0 && 1.0 - gain < 1e-6) {
        gain = 1.0;
    }
    return gain;
}

inline double EnvelopeLimiter::smooth_gain_unwaited(double level, double threshold, double& gain,
                                                    double attack, double release) {
    const double target = threshold >= level ? 1.0 : threshold / level;
    // Both one-pole steps are computed and the falling/rising test only picks
    // one, so the multiply does not wait for the test; each is the very step
    // smooth_gain takes with that coefficient.
    const double with_attack = (1.0 - attack) * target + attack * gain;
    const double with_release = (1.0 - release) * target + release * gain;
    const double next = target < gain ? with_attack : with_release;
    // smooth_gain's snap (1 − gain < 1e-6) as one comparison.
    gain = target == 1.0 && next >= kSnapFloor ? 1.0 : next;
    return gain;
}

inline double EnvelopeLimiter::peak_hold_level(const double* frame, std::size_t channels) {
    return hold_peak(frame_peak(frame, channels), held_, hold_counter_, hold_samples_);
}

inline double EnvelopeLimiter::next_gain(double level, double threshold, bool per_band) {
    return smooth_gain(level, threshold, gain_, attack_coef_, release_coef_, per_band);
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
