#pragma once
// The residual stage: takes off a low-passed copy of what a saturator cell
// would remove, y = x − LP(x − saturate(x)). Excess below the cutoff is taken
// off almost whole, excess above it passes; the ceiling is not guaranteed.
// Topologies: 0 "Single" (one cell, one low-pass), 1 "Series" (the single
// structure twice, both low-passes at the cutoff), 2 "Cascade" (cells at T,
// T·f and T·f²; the two slices between them low-passed, the top cell left
// instantaneous).
//
// The low-passes are trapezoidal one-poles, G = tan(πfc/fs)/(1 + tan(πfc/fs)),
// cutoffs clamped to [1 Hz, 0.249·fs]. Their states snap to exact 0 in
// silence, so the stage returns to its one-comparison bypass.
// The constructor allocates one ChannelFilters per channel; update(),
// set_cells(), reset() and the steps allocate nothing. A stereo stage runs
// both channels at once in the two SSE2 lanes (step_pair, step_pairs), with
// the same operations per lane in the same order, so the same bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/saturator.h"
#include "sorn/dsp/simd/lanes.h"

namespace sorn::dsp {

// Trapezoidal (zero-delay-feedback) one-pole low-pass step for input e:
// v = (e − s)·G, y = s + v, s ← y + v. The state snaps to 0 when e is exactly
// 0 and |s| < 1e-20, and is cleared if it ever becomes non-finite, so one bad
// sample cannot silence the correction for good.
double one_pole_lowpass(double G, double& s, double e);

// The coefficient G for a cutoff in Hz, after the [1 Hz, 0.249·fs] clamp.
double one_pole_coefficient(double sample_rate, double cutoff);

// Two one-pole low-passes per channel. States start at 0.
struct ChannelFilters {
    double g1 = 0.0;
    double s1 = 0.0;
    double g2 = 0.0;
    double s2 = 0.0;
};

class ResidualStage {
public:
    // Filters at rest; cells are placeholders until set_cells().
    ResidualStage(double sample_rate, std::size_t channels, const ResidualSettings& settings);

    // Recomputes the coefficients; clears the states only when the topology changes.
    void update(const ResidualSettings& settings);

    // Cells at T, T·f, T·f² (f = max(step ratio, 1.0001)), symmetric, one width and law.
    void set_cells(double threshold, double width, Law law, double step_ratio);

    // Both states of every channel to 0.
    void reset();

    // One sample of one channel. Returns x itself when |x| <= T and both
    // states of the channel are exactly 0.
    double step(std::size_t channel, double x);

    // One stereo frame in place (channels() == 2): what step(0, ·) and
    // step(1, ·) give. Defined below, inline, for the chain's frame loop.
    void step_pair(double* frame);

    // `count` interleaved stereo frames in place, as step_pair on each in
    // turn; the filter states stay in registers over the block.
    void step_pairs(double* frames, std::size_t count);

    std::size_t channels() const { return filters_.size(); }
    const ResidualSettings& settings() const { return settings_; }
    const std::array<SaturatorCell, 3>& cells() const { return cells_; }
    const ChannelFilters& filters(std::size_t channel) const { return filters_[channel]; }
    // Cutoffs in effect after the topology rule and the clamp, in Hz.
    double cutoff1() const { return fc1_; }
    double cutoff2() const { return fc2_; }

private:
    // step_pair past its test for a resting stage; step_pair_any takes any
    // frame, step_pair_running sends it the frames that may call the laws.
    void step_pair_running(double* frame);
    [[gnu::noinline]] void step_pair_any(double* frame);
    template <Topology Kind>
    void run_pairs(double* frames, std::size_t count);

    std::vector<ChannelFilters> filters_;
    ResidualSettings settings_;
    std::array<SaturatorCell, 3> cells_{};
    double sample_rate_;
    double fc1_ = 0.0;
    double fc2_ = 0.0;
    // True only while every state is exactly 0, so that the stereo paths test
    // the input alone while the stage rests. Cleared whenever a step runs the
    // filters; set by reset() and by the stereo paths once all states are 0.
    bool resting_ = true;
    // The smallest of the three thresholds, NaN if any is NaN.
    double lowest_threshold_ = 1.0;
};

// ---------------------------------------------------------------------------

inline void ResidualStage::step_pair(double* frame) {
    // At rest, a frame within ±T passes as it is (NaN is not within).
    if (resting_) {
        const simd::F64x2 a = simd::abs(simd::load_unaligned(frame));
        if (simd::lane_bits(simd::not_at_most(a, simd::splat(cells_[0].threshold))) == 0) {
            return;
        }
    }
    step_pair_running(frame);
}

}  // namespace sorn::dsp
