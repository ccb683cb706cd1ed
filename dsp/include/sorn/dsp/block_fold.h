#pragma once
// What the chain's block paths share with their callers: the chunk they work
// in, and the folds a metered block hands back beside the signal. Plain
// values; nothing here allocates.

#include <cstddef>
#include <limits>

namespace sorn::dsp {

// The most frames a block path works on at once: its scratch arrays, sized
// by this, stay on the stack. A metered stereo block holds at most this many.
inline constexpr std::size_t kChunkFrames = 256;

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

    void take(const StepReadout& r) {
        gain_min = r.gain < gain_min ? r.gain : gain_min;
        level_max = r.level > level_max ? r.level : level_max;
        low_max = r.low > low_max ? r.low : low_max;
        mid_max = r.mid > mid_max ? r.mid : mid_max;
        high_max = r.high > high_max ? r.high : high_max;
        stage_peak_max = r.stage_peak > stage_peak_max ? r.stage_peak : stage_peak_max;
    }
};

// The smallest and largest of some samples: lo takes a sample only if it is
// smaller, hi only if it is larger, so a NaN never enters; +inf and −inf
// while empty. Between equal extremes (+0 and −0) it does not say which came
// first: a reader for whom that matters looks at the samples in order.
struct Extremes {
    double lo = BlockReadout::kInf;
    double hi = -BlockReadout::kInf;

    // Another fold's extremes (or one sample as both) folded in.
    void take(double low, double high) {
        lo = low < lo ? low : lo;
        hi = high > hi ? high : hi;
    }
};

// What a metered run hands the meters beside the signal, filled alike by
// the frame-by-frame and the block paths: the frames' readouts, the extremes
// of the input samples as given (before any input gain) and of the chain's
// outputs (before any output gain), and how many frames it holds.
struct BlockFold {
    BlockReadout readout;
    Extremes input;
    Extremes output;
    std::size_t frames = 0;
};

// The samples of a metered stereo block, planar, kept for a caller that must
// tell equal extremes apart once the stereo block has written its outputs
// over its inputs: the inputs as given, always, and the chain's outputs
// whenever the lowest or the highest output lies within ±keep_within (the
// caller's choice; 0 keeps them only for zeros). Arrays not kept are left as
// they were.
struct StereoBlockCopies {
    double keep_within = 0.0;
    alignas(16) float input_left[kChunkFrames];
    alignas(16) float input_right[kChunkFrames];
    alignas(16) double output_left[kChunkFrames];
    alignas(16) double output_right[kChunkFrames];
};

}  // namespace sorn::dsp
