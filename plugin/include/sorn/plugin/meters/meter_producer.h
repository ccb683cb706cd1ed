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
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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
        if (++counter_ >= decimation_) {
            counter_ = 0;
            const MeterFrame done = frame_;
            frame_ = MeterFrame{};
            writer_.push(done);
        }
    }

    // The same fold for a run of samples that ends at or before the next
    // frame boundary, held in locals so that a per-sample loop keeps it in
    // registers: begin_run(), add() per sample, then end_run(). A frame is
    // pushed when the run completes it. With SSE2 the fields share lanes; each
    // field still takes its values one at a time in the same order, since the
    // order decides which zero (+0 or -0) a minimum or maximum keeps.
#if defined(__SSE2__)
    struct Run {
        __m128 channel_min;  // input min, output min (lanes 0, 1)
        __m128 channel_max;  // input max, output max
        __m128 readout_max;  // stage peak, level, low, mid
        __m128 high_max;     // lane 0
        __m128 gain_min;     // lane 0

        template <std::size_t Channels, class Readout>
        void add(const double* driven, const double* output, const Readout& readout) noexcept {
            // minps(v, acc) is v < acc ? v : acc, the select of lower().
            const __m128 in =
                _mm_cvtpd_ps(Channels == 2 ? _mm_loadu_pd(driven) : _mm_load_sd(driven));
            const __m128 out =
                _mm_cvtpd_ps(Channels == 2 ? _mm_loadu_pd(output) : _mm_load_sd(output));
            const __m128 first = _mm_unpacklo_ps(in, out);  // in0 out0 in1 out1
            channel_min = _mm_min_ps(first, channel_min);
            channel_max = _mm_max_ps(first, channel_max);
            if constexpr (Channels == 2) {
                const __m128 second = _mm_movehl_ps(first, first);
                channel_min = _mm_min_ps(second, channel_min);
                channel_max = _mm_max_ps(second, channel_max);
            }
            const __m128 peak_level = _mm_cvtpd_ps(_mm_set_pd(readout.level, readout.stage_peak));
            const __m128 low_mid = _mm_cvtpd_ps(_mm_set_pd(readout.mid, readout.low));
            readout_max = _mm_max_ps(_mm_movelh_ps(peak_level, low_mid), readout_max);
            high_max = _mm_max_ss(_mm_cvtpd_ps(_mm_set_sd(readout.high)), high_max);
            gain_min = _mm_min_ss(_mm_cvtpd_ps(_mm_set_sd(readout.gain)), gain_min);
        }
    };
    [[nodiscard]] Run begin_run() const noexcept {
        const MeterFrame& f = frame_;
        return Run{_mm_setr_ps(f.input_min, f.output_min, 0.0f, 0.0f),
                   _mm_setr_ps(f.input_max, f.output_max, 0.0f, 0.0f),
                   _mm_setr_ps(f.stage_peak, f.level_max, f.low_max, f.mid_max),
                   _mm_set_ss(f.high_max), _mm_set_ss(f.gain_min)};
    }
#else
    struct Run {
        MeterFrame frame;

        template <std::size_t Channels, class Readout>
        void add(const double* driven, const double* output, const Readout& readout) noexcept {
            for (std::size_t c = 0; c < Channels; ++c) {
                lower(frame.input_min, driven[c]);
                raise(frame.input_max, driven[c]);
                lower(frame.output_min, output[c]);
                raise(frame.output_max, output[c]);
            }
            raise(frame.stage_peak, readout.stage_peak);
            lower(frame.gain_min, readout.gain);
            raise(frame.level_max, readout.level);
            raise(frame.low_max, readout.low);
            raise(frame.mid_max, readout.mid);
            raise(frame.high_max, readout.high);
        }
    };
    [[nodiscard]] Run begin_run() const noexcept {
        return Run{frame_};
    }
#endif
    // How many samples the next run may hold: at least 1.
    [[nodiscard]] std::size_t samples_to_frame() const noexcept {
        return decimation_ - counter_;
    }
    // `samples` <= samples_to_frame(); `output_gain` is that of the run's last
    // sample.
    void end_run(const Run& run, std::size_t samples, double output_gain) noexcept {
#if defined(__SSE2__)
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, run.channel_min);
        frame_.input_min = lanes[0];
        frame_.output_min = lanes[1];
        _mm_store_ps(lanes, run.channel_max);
        frame_.input_max = lanes[0];
        frame_.output_max = lanes[1];
        _mm_store_ps(lanes, run.readout_max);
        frame_.stage_peak = lanes[0];
        frame_.level_max = lanes[1];
        frame_.low_max = lanes[2];
        frame_.mid_max = lanes[3];
        frame_.high_max = _mm_cvtss_f32(run.high_max);
        frame_.gain_min = _mm_cvtss_f32(run.gain_min);
#else
        frame_ = run.frame;
#endif
        frame_.output_gain = static_cast<float>(output_gain);
        counter_ += samples;
        if (counter_ >= decimation_) {
            counter_ = 0;
            const MeterFrame done = frame_;
            frame_ = MeterFrame{};
            writer_.push(done);
        }
    }

    // A run held in arrays, as a block path has it, ending at or before the
    // next frame boundary: take_input() with the driven samples and
    // take_output() with the chain's (each in sample order, channel after
    // channel within a frame), then end_block_run() with the chain's folded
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
#if defined(__SSE2__)
    // The chain's output folded where a block loop holds it in registers:
    // begun from output_extremes(), given every output sample in any lanes,
    // closed by take_output() with the same samples in order.
    struct Extremes {
        __m128d lo;
        __m128d hi;
        // min_pd(v, lo) is v < lo ? v : lo: a NaN never enters a lane.
        void take(__m128d v) noexcept {
            lo = _mm_min_pd(v, lo);
            hi = _mm_max_pd(v, hi);
        }
    };
    [[nodiscard]] Extremes output_extremes() const noexcept {
        return {_mm_set1_pd(static_cast<double>(frame_.output_min)),
                _mm_set1_pd(static_cast<double>(frame_.output_max))};
    }
    void take_output(Extremes folded, const double* samples, std::size_t count) noexcept {
        settle(folded, samples, count, frame_.output_min, frame_.output_max);
    }
#endif
    // `frames` <= samples_to_frame(); `output_gain` is that of the run's last
    // sample. The readouts are never negative zeros, so narrowing their folds
    // gives what folding them narrowed would.
    template <class BlockReadout>
    void end_block_run(const BlockReadout& folded, std::size_t frames,
                       double output_gain) noexcept {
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

    [[nodiscard]] std::size_t decimation() const noexcept {
        return decimation_;
    }
    [[nodiscard]] std::size_t counter() const noexcept {
        return counter_;
    }
    [[nodiscard]] const MeterFrame& accumulating() const noexcept {
        return frame_;
    }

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

#if defined(__SSE2__)
    // The lanes' extremes narrowed into lo and hi, which the lanes began from.
    static void settle(Extremes folded, const double* samples, std::size_t count, float& lo,
                       float& hi) noexcept;
#endif

    FrameWriter writer_;
    std::size_t decimation_ = 192;
    std::size_t counter_ = 0;
    MeterFrame frame_;
};

}  // namespace sorn::plugin
