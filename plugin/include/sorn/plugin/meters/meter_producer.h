#pragma once
// The processor's side of the meter exchange: folds each sample's values into
// the accumulating MeterFrame and pushes it every D samples, D being 4 ms of
// samples (max(round(0.004 * fs), 1), 192 at 48 kHz). Values are narrowed to
// 32-bit floats first; a NaN leaves a minimum or maximum unchanged.
//
// Audio thread only (restart() from initialize, which the framework serialises
// with process). Allocates nothing, never locks or waits: a full ring drops the
// frame.

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "sorn/dsp/block_fold.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::plugin {

class MeterProducer {
public:
    explicit MeterProducer(FrameWriter writer) noexcept : writer_(std::move(writer)) {}

    [[nodiscard]] static std::size_t decimation_for(double sample_rate) noexcept {
        const double d = std::round(0.004 * sample_rate);
        return d >= 1.0 ? static_cast<std::size_t>(d) : 1;
    }

    // New decimation, counter 0, accumulating frame reset.
    void restart(double sample_rate) noexcept {
        decimation_ = decimation_for(sample_rate);
        counter_ = 0;
        frame_ = MeterFrame{};
    }

    // One sample: the driven input and the chain's output per chain channel,
    // the chain's readout (gain, level, low, mid, high, stage_peak) and the
    // smoothed output gain.
    template <class Readout>
    void add(const double* driven, const double* output, std::size_t channels,
             const Readout& readout, double output_gain) noexcept {
        frame_.output_gain = static_cast<float>(output_gain);
        for (std::size_t c = 0; c < channels; ++c) {
            lower(frame_.input_min, driven[c]);
            raise(frame_.input_max, driven[c]);
            lower(frame_.output_min, output[c]);
            raise(frame_.output_max, output[c]);
        }
        raise(frame_.stage_peak, readout.stage_peak);
        lower(frame_.gain_min, readout.gain);
        raise(frame_.level_max, readout.level);
        raise(frame_.low_max, readout.low);
        raise(frame_.mid_max, readout.mid);
        raise(frame_.high_max, readout.high);
        advance(1);
    }

    // How many samples the next run may hold: at least 1.
    [[nodiscard]] std::size_t samples_to_frame() const noexcept { return decimation_ - counter_; }

    // Where a run's samples are, for telling zeros apart: the host's input
    // samples before the drive (input[1] null for one channel) and the
    // chain's outputs, channel c of frame i at output[c][i * stride].
    struct RunSamples {
        const float* input[2];
        double drive;
        const double* output[2];
        std::size_t stride;
    };

    // A run of frames as a block path folds it (the input extremes those of
    // the host's samples, the drive still to come), ending at or before the
    // next frame boundary: fold.frames <= samples_to_frame(); `output_gain`
    // is that of the run's last sample. Field by field the frame comes out
    // as add() per sample would leave it.
    void take(const dsp::BlockFold& fold, const RunSamples& samples, double output_gain) noexcept;

    // Whether take() may read a run's input samples: only to tell zeros
    // apart (a driven extreme within kZeroEdge) or when the drive could
    // reorder them. A run for which it does not may be taken after the
    // host's samples have been overwritten.
    [[nodiscard]] static bool reads_inputs(const dsp::Extremes& input, double drive) noexcept {
        return !(drive > 0.0 && drive < std::numeric_limits<double>::infinity()) ||
               !(std::fabs(drive * input.lo) > kZeroEdge) ||
               !(std::fabs(drive * input.hi) > kZeroEdge);
    }

    // What a block path asks of a stereo block's copies: the outputs kept
    // whenever an output extreme may narrow to a zero (at most the least
    // 32-bit subnormal in magnitude), whose sign only the samples tell.
    static constexpr double kZeroEdge = 0x1p-149;

    [[nodiscard]] std::size_t decimation() const noexcept { return decimation_; }
    [[nodiscard]] std::size_t counter() const noexcept { return counter_; }
    [[nodiscard]] const MeterFrame& accumulating() const noexcept { return frame_; }

private:
    // "Take it only if it is smaller/larger", so a NaN never wins. Written as
    // a select, which compiles to one min/max instruction with no branch.
    static void lower(float& acc, double value) noexcept {
        const float v = static_cast<float>(value);
        acc = v < acc ? v : acc;
    }
    static void raise(float& acc, double value) noexcept {
        const float v = static_cast<float>(value);
        acc = v > acc ? v : acc;
    }

    // The counter moved on by `frames`; at the boundary the frame is pushed
    // and the accumulator reset.
    void advance(std::size_t frames) noexcept {
        counter_ += frames;
        if (counter_ >= decimation_) {
            counter_ = 0;
            const MeterFrame done = frame_;
            frame_ = MeterFrame{};
            writer_.push(done);
        }
    }

    FrameWriter writer_;
    std::size_t decimation_ = 192;
    std::size_t counter_ = 0;
    MeterFrame frame_;
};

}  // namespace sorn::plugin
