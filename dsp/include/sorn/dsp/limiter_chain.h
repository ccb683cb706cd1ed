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
#include <limits>
#include <vector>

#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/residual_stage.h"
#include "sorn/dsp/saturator.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

// What the chain reports per sample, for the meters.
struct StepReadout {
    double gain;   // envelope gain applied (1 with the envelope off)
    double level;  // detected level (0 with the envelope off)
    double low;    // band envelopes of the loudest channel (per-band
    double mid;    // detector only, else 0)
    double high;
    double stage_peak;  // largest |x| entering the final stage
};

// The readouts of a block of frames folded into one: gain_min takes a frame's
// gain only if it is smaller, every other field a frame's value only if it is
// larger, so a NaN never wins. No readout is ever a negative zero (each is a
// magnitude, a sum or product of magnitudes, or a gain from them), so the
// order in which the frames are folded cannot change a field's bits. Start
// from the defaults, or from an earlier block's fold to continue it.
struct BlockReadout {
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    double gain_min = kInf;
    double level_max = -kInf;
    double low_max = -kInf;
    double mid_max = -kInf;
    double high_max = -kInf;
    double stage_peak_max = -kInf;
};

// What a metered stereo block hands back beside the signal: the readouts, and
// the extremes of its input samples (as given, before the input gain) and of
// the chain's outputs (before the output gain), in lanes that no NaN ever
// enters, with the samples themselves for whoever must tell the zeros apart:
// the inputs always, the outputs whenever the lowest or the highest output
// is at most kZeroEdge in magnitude (only then can an extreme narrowed to 32
// bits be a zero). begin() before each block; the arrays are
// left as they are until written.
struct StereoBlockFold {
    static constexpr std::size_t kFrames = 256;    // the most one block may hold
    static constexpr double kZeroEdge = 0x1p-149;  // the least 32-bit subnormal

    void begin() {
        readout = BlockReadout{};
        input_lo = simd::splat(std::numeric_limits<float>::infinity());
        input_hi = simd::splat(-std::numeric_limits<float>::infinity());
        output_lo = simd::splat(std::numeric_limits<double>::infinity());
        output_hi = simd::splat(-std::numeric_limits<double>::infinity());
    }

    BlockReadout readout;
    simd::F32x4 input_lo;
    simd::F32x4 input_hi;
    simd::F64x2 output_lo;
    simd::F64x2 output_hi;
    alignas(16) float input_left[kFrames];
    alignas(16) float input_right[kFrames];
    alignas(16) double output_left[kFrames];
    alignas(16) double output_right[kFrames];
};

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
    // The same with the readouts and the extremes folded into `fold` (begun
    // by the caller), for the meters; count <= StereoBlockFold::kFrames. The
    // folds ride on the passes the block makes anyway.
    void step_stereo_block(float* left, float* right, std::size_t count, double input_gain,
                           double output_gain, StereoBlockFold& fold);

private:
    // The final stage of every channel after the envelope gain g; the other
    // values only pass into the readout.
    StepReadout finish(double* frame, std::size_t channels, double g, double level, double low,
                       double mid, double high);

    // The saturator stage for a stereo frame, both channels in the two SSE2
    // lanes for the common case; returns the stage peak.
    double saturate_pair(double* frame, double gain);

    // The saturator stage over `count` stereo frames after the gains (when
    // Gain; else a gain of 1), two frames per test for the common case.
    // When Peak, returns the block's largest stage peak (else 0).
    template <bool Gain, bool Peak = false>
    double saturate_pairs(double* frames, std::size_t count, const double* gains);
    // The gains (when Gain) on `count` stereo frames in place, returning the
    // largest stage peak: what the residual stage then reads.
    template <bool Gain>
    double apply_gains_peak(double* frames, std::size_t count, const double* gains);

    // Both step_stereo_blocks: `fold` is null exactly when not Metered.
    template <bool Metered>
    void stereo_block(float* left, float* right, std::size_t count, double input_gain,
                      double output_gain, StereoBlockFold* fold);

    // step_stereo_block's final pass over planar samples: the envelope
    // gains (when Gain), the saturator and the output gain; when Metered,
    // with the stage peak, the least gain and the outputs folded.
    template <bool Gain, bool Metered>
    void finish_planar(float* left, float* right, std::size_t count, double input_gain,
                       double output_gain, const double* gains, StereoBlockFold* fold);

    // The residual stage for a stereo frame after the gain, both channels in
    // the two SSE2 lanes; returns the stage peak.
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
