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

#include "sorn/dsp/simd/lanes.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::plugin {

namespace simd = dsp::simd;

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
        if (++counter_ >= decimation_) {
            counter_ = 0;
            const MeterFrame done = frame_;
            frame_ = MeterFrame{};
            writer_.push(done);
        }
    }

    // How many samples the next run may hold: at least 1.
    [[nodiscard]] std::size_t samples_to_frame() const noexcept { return decimation_ - counter_; }

    // A run held in arrays, as a block path has it, ending at or before the
    // next frame boundary: take_input() with the driven samples and
    // take_output() with the chain's (each in sample order, channel after
    // channel within a frame), then end_run() with the chain's folded
    // readouts (a BlockReadout). Field by field the frame comes out as add()
    // per sample would leave it.
    void take_input(const double* samples, std::size_t count) noexcept {
        fold_extremes(samples, count, frame_.input_min, frame_.input_max);
    }
    void take_output(const double* samples, std::size_t count) noexcept {
        fold_extremes(samples, count, frame_.output_min, frame_.output_max);
    }
    // The driven samples from the host's 32-bit channel slices (`right` null
    // for one channel), fewer bytes to fold: they are `drive` times the
    // slices. `samples` are the driven samples as above.
    void take_input(const float* left, const float* right, std::size_t frames, double drive,
                    const double* samples) noexcept {
        fold_scaled(left, right, frames, drive, samples, frame_.input_min, frame_.input_max);
    }
    // The chain's output folded where a block loop holds it in registers:
    // begun from output_extremes(), given every output sample in any lanes,
    // closed by take_output() with the same samples in order.
    struct Extremes {
        simd::F64x2 lo;
        simd::F64x2 hi;
        // min_pd(v, lo) is v < lo ? v : lo: a NaN never enters a lane.
        void take(simd::F64x2 v) noexcept {
            lo = simd::min(v, lo);
            hi = simd::max(v, hi);
        }
    };
    [[nodiscard]] Extremes output_extremes() const noexcept {
        return {simd::splat(static_cast<double>(frame_.output_min)),
                simd::splat(static_cast<double>(frame_.output_max))};
    }
    void take_output(Extremes folded, const double* samples, std::size_t count) noexcept {
        settle(folded, samples, count, frame_.output_min, frame_.output_max);
    }
    // Likewise the host's input samples, four to a register, in any lanes:
    // begun from host_extremes(), closed by take_input() with the drive and
    // the driven samples in order.
    struct HostExtremes {
        simd::F32x4 lo;
        simd::F32x4 hi;
        void take(simd::F32x4 v) noexcept {
            lo = simd::min(v, lo);
            hi = simd::max(v, hi);
        }
    };
    [[nodiscard]] static HostExtremes host_extremes() noexcept {
        return {simd::splat(std::numeric_limits<float>::infinity()),
                simd::splat(-std::numeric_limits<float>::infinity())};
    }
    void take_input(HostExtremes folded, double drive, const double* samples,
                    std::size_t count) noexcept {
        settle_scaled(folded, drive, samples, count, frame_.input_min, frame_.input_max);
    }
    // The folds a metered stereo chain block hands back (lanes begun at
    // +inf/-inf, no NaN in them) with its samples, planar: the host's input
    // samples before the drive, and the chain's output.
    void take_input(simd::F32x4 lo, simd::F32x4 hi, double drive, const float* left,
                    const float* right, std::size_t frames) noexcept {
        settle_planar_input(lo, hi, drive, left, right, frames, frame_.input_min, frame_.input_max);
    }
    void take_output(simd::F64x2 lo, simd::F64x2 hi, const double* left, const double* right,
                     std::size_t frames) noexcept {
        settle_planar_output(lo, hi, left, right, frames, frame_.output_min, frame_.output_max);
    }
    // `frames` <= samples_to_frame(); `output_gain` is that of the run's last
    // sample. The readouts are never negative zeros, so narrowing their folds
    // gives what folding them narrowed would.
    template <class BlockReadout>
    void end_run(const BlockReadout& folded, std::size_t frames, double output_gain) noexcept {
        raise(frame_.stage_peak, folded.stage_peak_max);
        lower(frame_.gain_min, folded.gain_min);
        raise(frame_.level_max, folded.level_max);
        raise(frame_.low_max, folded.low_max);
        raise(frame_.mid_max, folded.mid_max);
        raise(frame_.high_max, folded.high_max);
        frame_.output_gain = static_cast<float>(output_gain);
        counter_ += frames;
        if (counter_ >= decimation_) {
            counter_ = 0;
            const MeterFrame done = frame_;
            frame_ = MeterFrame{};
            writer_.push(done);
        }
    }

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

    // lower() and raise() over `samples` in order, computed out of order: the
    // smallest and largest values do not depend on the order, which decides
    // only between zeros of either sign.
    static void fold_extremes(const double* samples, std::size_t count, float& lo,
                              float& hi) noexcept;
    // The same over the values scale × x, x from the slices, narrowed; a
    // positive finite scale keeps their order. `samples` holds them in order.
    static void fold_scaled(const float* left, const float* right, std::size_t frames, double scale,
                            const double* samples, float& lo, float& hi) noexcept;

    // The lanes' extremes narrowed into lo and hi, which the lanes began from.
    static void settle(Extremes folded, const double* samples, std::size_t count, float& lo,
                       float& hi) noexcept;
    // The lanes' extremes scaled and narrowed into lo and hi.
    static void settle_scaled(HostExtremes folded, double scale, const double* samples,
                              std::size_t count, float& lo, float& hi) noexcept;
    // The same for planar samples, the zeros told apart in frame order.
    static void settle_planar_input(simd::F32x4 lo_lanes, simd::F32x4 hi_lanes, double scale,
                                    const float* left, const float* right, std::size_t frames,
                                    float& lo, float& hi) noexcept;
    static void settle_planar_output(simd::F64x2 lo_lanes, simd::F64x2 hi_lanes, const double* left,
                                     const double* right, std::size_t frames, float& lo,
                                     float& hi) noexcept;

    FrameWriter writer_;
    std::size_t decimation_ = 192;
    std::size_t counter_ = 0;
    MeterFrame frame_;
};

}  // namespace sorn::plugin
