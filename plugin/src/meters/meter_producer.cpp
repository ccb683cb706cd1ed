#include "sorn/plugin/meters/meter_producer.h"

#include <limits>

namespace sorn::plugin {

namespace {

// Narrowing keeps the order of values, so the narrowed extreme of a run is
// the extreme of its narrowed values, and equal floats other than the two
// zeros have the same bits: the out-of-order result is the in-order one
// unless it is a zero. Then it is the first zero met, the accumulated value
// counting first: nothing after it is smaller (or larger), nothing before it
// was a zero.
// `sample(i)` is the i-th value in order, narrowed.
template <class Sample>
float settle_zero(float result, float acc, std::size_t count, Sample sample) noexcept {
    if (result != 0.0f) {
        return result;
    }
    if (acc == 0.0f) {
        return acc;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const float v = sample(i);
        if (v == 0.0f) {
            return v;
        }
    }
    return result;  // not reached: a zero result came from a sample
}

// An extreme of a run narrowed into its accumulator (lower for lo, raise for
// hi), the zeros told apart in sample order.
template <class Sample>
void settle(float& lo, float& hi, double low, double high, std::size_t count,
            Sample sample) noexcept {
    const float l = static_cast<float>(low);
    const float h = static_cast<float>(high);
    lo = settle_zero(l < lo ? l : lo, lo, count, sample);
    hi = settle_zero(h > hi ? h : hi, hi, count, sample);
}

}  // namespace

void MeterProducer::take(const dsp::BlockFold& fold, const RunSamples& samples,
                         double output_gain) noexcept {
    const std::size_t channels = samples.input[1] != nullptr ? 2 : 1;
    const std::size_t count = channels * fold.frames;
    // The driven and the output samples in frame order, narrowed, as the
    // chain computes the driven ones: the widened sample times the drive.
    const auto driven = [&](std::size_t k) {
        const float* const slice = samples.input[k % channels];
        return static_cast<float>(samples.drive * static_cast<double>(slice[k / channels]));
    };
    const auto output = [&](std::size_t k) {
        return static_cast<float>(samples.output[k % channels][(k / channels) * samples.stride]);
    };

    const double drive = samples.drive;
    if (drive > 0.0 && drive < std::numeric_limits<double>::infinity()) {
        // A positive finite drive keeps the order of the host's samples.
        settle(frame_.input_min, frame_.input_max, drive * fold.input.lo, drive * fold.input.hi,
               count, driven);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const float v = driven(k);
            frame_.input_min = v < frame_.input_min ? v : frame_.input_min;
            frame_.input_max = v > frame_.input_max ? v : frame_.input_max;
        }
    }
    settle(frame_.output_min, frame_.output_max, fold.output.lo, fold.output.hi, count, output);

    // The readouts are never negative zeros, so narrowing their folds gives
    // what folding them narrowed would.
    const dsp::BlockReadout& r = fold.readout;
    raise(frame_.stage_peak, r.stage_peak_max);
    lower(frame_.gain_min, r.gain_min);
    raise(frame_.level_max, r.level_max);
    raise(frame_.low_max, r.low_max);
    raise(frame_.mid_max, r.mid_max);
    raise(frame_.high_max, r.high_max);
    frame_.output_gain = static_cast<float>(output_gain);
    advance(fold.frames);
}

}  // namespace sorn::plugin
