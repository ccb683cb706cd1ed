#pragma once
// The limiter's sample-by-sample signal path: an optional envelope limiter
// (one gain for all channels), then per channel either the saturator stage or
// the residual stage. Zero latency: each output comes from the input of the
// same instant. Under the threshold, with the stages at rest, every sample
// comes out bit for bit.
//
// The constructor allocates all per-channel state; update(), reset() and
// step() allocate nothing. A chain belongs to the one thread that steps it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorn/dsp/block_fold.h"
#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/residual_stage.h"
#include "sorn/dsp/saturator.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

class LimiterChain {
public:
    LimiterChain(double sample_rate, std::size_t channels, const ChainSettings& settings);

    // Applies new settings in place. Clears signal state only where a switch
    // needs it: a mode change (residual filters and offsets), the envelope
    // switched off, a detector-kind or topology change.
    void update(const ChainSettings& settings);

    // All signal state to rest; coefficients and settings stay.
    void reset();

    std::size_t channels() const { return channels_; }
    // The vector instructions of the block forms (the envelope limiter's).
    VectorIsa isa() const { return envelope_.isa(); }
    void set_isa(VectorIsa isa) { envelope_.set_isa(isa); }
    const ChainSettings& settings() const { return settings_; }

    const EnvelopeLimiter& envelope() const { return envelope_; }
    const ResidualStage& residual() const { return residual_; }
    const SaturatorCell& saturator_cell() const { return cell_; }
    const OffsetFollower& offset(std::size_t channel) const { return offsets_[channel]; }

    // Limits one frame in place; channels == channels(). Defined below, inline,
    // so that the caller's per-sample loop can keep the common case short.
    StepReadout step(double* frame, std::size_t channels);

    // Limits `count` frames in place, frame i at frames + i·channels, exactly
    // as `count` calls of step() would; the readouts are not kept. Where it
    // pays, each stage runs over the block before the next, so that the gain
    // recurrence is the only work carried from frame to frame.
    void step_block(double* frames, std::size_t count, std::size_t channels);
    // The same, with the frames' readouts folded into `folded`: the meters'
    // block path, for which the stages keep the readouts they compute anyway.
    void step_block(double* frames, std::size_t count, std::size_t channels, BlockReadout& folded);

    // A stereo block of 32-bit samples in place, with a fixed gain before
    // and after the chain: each sample x becomes float(output_gain · y), y
    // what step() makes of input_gain · x, frame by frame as step() would;
    // the readouts are not kept. channels() must be 2. For the usual
    // settings the frames are never stored as doubles: the peaks are taken
    // as the samples are widened, the gains worked out from them, and the
    // samples widened again for the final stage and the output gain.
    void step_stereo_block(float* left, float* right, std::size_t count, double input_gain,
                           double output_gain);
    // The same for the meters, count <= kChunkFrames: the readouts and the
    // extremes folded into `fold` (fresh or continued), the samples kept in
    // `copies` as it says. The folds ride on the passes the block makes anyway.
    void step_stereo_block(float* left, float* right, std::size_t count, double input_gain,
                           double output_gain, BlockFold& fold, StereoBlockCopies& copies);
    // step_stereo_block's first form for a mono block: channels() must be 1.
    // The widened samples are kept for the final stage, one array of doubles
    // in place of a second widening.
    void step_mono_block(float* samples, std::size_t count, double input_gain, double output_gain);
    // The same for the meters, as the stereo form: count <= kChunkFrames,
    // the samples kept in the left arrays of `copies` (always, both).
    void step_mono_block(float* samples, std::size_t count, double input_gain, double output_gain,
                         BlockFold& fold, StereoBlockCopies& copies);

private:
    // The final stage of every channel after the envelope gain g; the other
    // values only pass into the readout.
    StepReadout finish(double* frame, std::size_t channels, double g, double level, double low,
                       double mid, double high);

    // The saturator stage for a stereo frame, both channels in two lanes for
    // the common case; returns the stage peak.
    double saturate_pair(double* frame, double gain);

    // The saturator stage over `count` stereo frames after the gains (when
    // Gain; else a gain of 1), two frames per test for the common case.
    // When Peak, returns the block's largest stage peak (else 0).
    // When Peak and Gain, with the least gain folded into *gain_min.
    template <bool Gain, bool Peak = false>
    double saturate_pairs(double* frames, std::size_t count, const double* gains,
                          double* gain_min = nullptr);
    // The same for `count` mono frames, two per test; when Peak and Gain,
    // with the least gain folded into *gain_min.
    template <bool Gain, bool Peak = false>
    double saturate_singles(double* frames, std::size_t count, const double* gains,
                            double* gain_min = nullptr);
    // step_block with readouts for mono frames under peak hold (or no
    // envelope) before the saturator: as fold_peak_hold_pairs; count > 0.
    void fold_peak_hold_singles(double* frames, std::size_t count, BlockReadout& folded);
    // step_block with readouts for stereo frames under peak hold (or no
    // envelope): the gains and their readouts over a chunk, then the final
    // stage over it with the stage peak; count > 0.
    void fold_peak_hold_pairs(double* frames, std::size_t count, BlockReadout& folded);
    // step_block with readouts under the per-band detector, one or two
    // channels: the band detector over a chunk with its readouts, then the
    // final stage over it with the stage peak; count > 0.
    void fold_per_band(double* frames, std::size_t count, std::size_t channels,
                       BlockReadout& folded);
    // The gains (when Gain) on `count` stereo frames in place, returning the
    // largest stage peak: what the residual stage then reads; when Gain, with
    // the least gain folded into *gain_min.
    template <bool Gain>
    double apply_gains_peak(double* frames, std::size_t count, const double* gains,
                            double* gain_min);

    // Both step_stereo_blocks; `meters` is null exactly when not Metered.
    struct Metering;
    template <bool Metered>
    void stereo_block(float* left, float* right, std::size_t count, double input_gain,
                      double output_gain, Metering* meters);
    // A chunk of step_stereo_block under the usual settings (saturator, peak
    // hold or no envelope), planar: the envelope's gains from the widened
    // peaks, then finish_planar.
    template <bool Metered>
    [[gnu::always_inline]] inline void planar_chunk(float* left, float* right, std::size_t count,
                                                    double input_gain, double output_gain,
                                                    Metering* meters);
    // A chunk of step_stereo_block under the other settings: widened into
    // frames, step_block, narrowed.
    template <bool Metered>
    void interleaved_chunk(float* left, float* right, std::size_t count, double input_gain,
                           double output_gain, Metering* meters);

    // step_stereo_block's final pass over planar samples, four frames at a
    // time: the envelope gains (when Gain), the saturator and the output
    // gain; when Metered, with the stage peak, the least gain and the
    // outputs folded.
    // When Finite, the gained samples of the groups of four are known to
    // hold no NaN, and their outputs are folded the fast way.
    struct Planar;
    template <bool Gain, bool Metered, bool Finite = false>
    void finish_planar(float* left, float* right, std::size_t count, double input_gain,
                       double output_gain, const double* gains, Metering* meters);
    // Its steps: the four frames from `at` (the groups that took the exact
    // stage noted in exact_groups); the exact stage for four gained frames,
    // frame by frame in order; one frame of the tail; the metered folds
    // settled at the end.
    template <bool Gain, bool Metered, bool Finite>
    [[gnu::always_inline]] inline void finish_four(Planar& pass, float* left, float* right,
                                                   const double* gains, std::size_t at,
                                                   Metering* meters, std::uint64_t& exact_groups);
    // Returns the four stage peaks' largest. In line for the plain pass,
    // out of line for the metered one, whose loop it would crowd (each
    // measured).
    [[gnu::always_inline]] inline double saturate_four(double* frames);
    [[gnu::noinline]] double saturate_four_out_of_line(double* frames);
    template <bool Gain, bool Metered>
    [[gnu::always_inline]] inline void finish_one(Planar& pass, float* left, float* right,
                                                  double gain, Metering* meters, std::size_t at);
    template <bool Gain>
    [[gnu::always_inline]] static inline void settle_planar(const Planar& pass, std::size_t count,
                                                            const double* gains,
                                                            std::uint64_t exact_groups,
                                                            Metering& meters);

    // The readouts the planar blocks' settings hold constant, folded into f:
    // no band envelopes from peak hold, and with the envelope off a gain of 1
    // and a level of 0.
    void fold_planar_constants(BlockReadout& f) const;
    // Both step_mono_blocks; `meters` is null exactly when not Metered.
    struct MonoMetering;
    template <bool Metered>
    void mono_block(float* samples, std::size_t count, double input_gain, double output_gain,
                    MonoMetering* meters);
    // Its final pass over the widened samples (`frames`), four at a time:
    // the envelope gains (when Gain), the saturator and the output gain,
    // written to `samples`; when Metered, with the stage peak, the least
    // gain and the outputs folded and the outputs kept.
    template <bool Gain, bool Metered>
    void finish_mono(float* samples, std::size_t count, const double* frames, const double* gains,
                     double output_gain, MonoMetering* meters);
    // Whether a saturator follower of the stereo pair is away from rest.
    bool followers_moving() const {
        return simd::any(simd::not_equal(simd::pair(offsets_[0].q, offsets_[1].q), simd::zeros()));
    }

    // The residual stage for a stereo frame after the gain, both channels in
    // two lanes; returns the stage peak.
    double residual_pair(double* frame, double gain);

    // step_block in Residual mode for stereo frames: the envelope's gains
    // over a chunk, then the residual stage over the chunk.
    void residual_block(double* frames, std::size_t count);

    EnvelopeLimiter envelope_;
    ResidualStage residual_;
    std::vector<OffsetFollower> offsets_;
    ChainSettings settings_;
    SaturatorCell cell_;
    std::size_t channels_;
    double follower_coef_;
};

// ---------------------------------------------------------------------------

inline StepReadout LimiterChain::step(double* frame, std::size_t channels) {
    // Two calls, so that each path is compiled for its own gain: with the
    // envelope off the gain is the constant 1 and its tests fold away.
    if (settings_.envelope_on) {
        const EnvelopeReadout e = envelope_.step(frame, channels, settings_.threshold);
        return finish(frame, channels, e.gain, e.level, e.low, e.mid, e.high);
    }
    return finish(frame, channels, 1.0, 0.0, 0.0, 0.0, 0.0);
}

inline StepReadout LimiterChain::finish(double* frame, std::size_t channels, double g, double level,
                                        double low, double mid, double high) {
    const double threshold = settings_.threshold;
    if (channels == 2 && settings_.mode != Mode::Residual) {
        return {g, level, low, mid, high, saturate_pair(frame, g)};
    }
    if (channels == 2 && settings_.mode == Mode::Residual) {
        return {g, level, low, mid, high, residual_pair(frame, g)};
    }
    // The exact test keeps the signal bit-identical while no gain is riding.
    if (g != 1.0) {
        for (std::size_t c = 0; c < channels; ++c) {
            frame[c] = g * frame[c];
        }
    }
    double peak = 0.0;
    if (settings_.mode == Mode::Residual) {
        for (std::size_t c = 0; c < channels; ++c) {
            const double x = frame[c];
            const double a = std::fabs(x);
            peak = a > peak ? a : peak;
            frame[c] = residual_.step(c, x);
        }
    } else {
        for (std::size_t c = 0; c < channels; ++c) {
            const double x = frame[c];
            const double a = std::fabs(x);
            peak = a > peak ? a : peak;
            // Under the threshold with the follower at rest the stage returns
            // x itself: leave the sample where it is.
            if (a > threshold || offsets_[c].q != 0.0) {
                frame[c] = saturator_step(cell_, offsets_[c], follower_coef_, threshold, x);
            }
        }
    }
    return {g, level, low, mid, high, peak};
}

namespace detail {

// A stereo frame after the envelope gain: its two magnitudes, and the larger
// of them from 0.
struct GainedPair {
    simd::F64x2 magnitude;
    double peak;
};

// Multiplies the frame by the gain in place (left as it is for a gain of 1)
// and measures it for the final stage.
inline GainedPair apply_pair_gain(double* frame, double gain) {
    simd::F64x2 x = simd::load_unaligned(frame);
    if (gain != 1.0) {
        x = simd::splat(gain) * x;
        simd::store_unaligned(frame, x);
    }
    const simd::F64x2 a = simd::abs(x);
    // From 0, the running value second: a NaN never replaces the peak.
    return {a, simd::highest(simd::max_low(a, simd::zeros()))};
}

}  // namespace detail

inline double LimiterChain::saturate_pair(double* frame, double gain) {
    const double threshold = settings_.threshold;
    const detail::GainedPair gained = detail::apply_pair_gain(frame, gain);
    const simd::F64x2 a = gained.magnitude;
    const simd::F64x2 q = simd::pair(offsets_[0].q, offsets_[1].q);
    const int busy = simd::lane_bits(
        simd::either(simd::greater(a, simd::splat(threshold)), simd::not_equal(q, simd::zeros())));
    if (busy != 0) {
        for (std::size_t c = 0; c < 2; ++c) {
            if ((busy >> c) & 1) {
                frame[c] = saturator_step(cell_, offsets_[c], follower_coef_, threshold, frame[c]);
            }
        }
    }
    return gained.peak;
}

inline double LimiterChain::residual_pair(double* frame, double gain) {
    const double peak = detail::apply_pair_gain(frame, gain).peak;
    residual_.step_pair(frame);
    return peak;
}

}  // namespace sorn::dsp
