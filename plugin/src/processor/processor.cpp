#include "sorn/plugin/processor/processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "sorn/dsp/simd/lanes.h"
#include "sorn/plugin/params/chain_settings_builder.h"

namespace sorn::plugin {

namespace {

namespace simd = dsp::simd;

constexpr std::size_t kChunk = dsp::kChunkFrames;

// Run the gain recurrence: the glide over `count` frames, frame i's gain
// into gains[i]; returns the last.
inline double run_glide(double gain, double target, double coefficient, double* gains,
                        std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        gain = Processor::glide_step(gain, target, coefficient);
        gains[i] = gain;
    }
    return gain;
}

// The drive over a block, in locals: the fade-in's position and step, and
// the last drive in dB with its gain.
struct DriveFade {
    double ramp;
    double ramp_step;
    double cached_db;
    double gain;

    // The next sample's drive from the smoothed one: while the fade-in runs
    // it starts from the value that cancels the output gain `g` and moves
    // along a smoothstep to the set drive. Same drive, same gain: pow is
    // skipped, the bits are those pow gives.
    void step(double drive_db, double g) noexcept {
        if (ramp < 1.0) {
            const double s = (3.0 - 2.0 * ramp) * ramp * ramp;
            ramp = std::min(ramp + ramp_step, 1.0);
            const double x = -20.0 * std::log10(g);
            drive_db = x + s * (drive_db - x);
        }
        if (drive_db != cached_db) {
            cached_db = drive_db;
            gain = db_to_gain(drive_db);
        }
    }
};

// The bypass mix stepped toward its end and its smoothstep weight; at rest
// the mix stays and the weight is exactly 0 or 1.
inline double bypass_weight(bool rest_dry, bool rest_wet, bool bypass, double& mix,
                            double step) noexcept {
    if (rest_dry) {
        return 1.0;  // the mix stays at 1
    }
    if (rest_wet) {
        return 0.0;
    }
    mix = bypass ? std::min(mix + step, 1.0) : std::max(mix - step, 0.0);
    return (3.0 - 2.0 * mix) * mix * mix;
}

// The output between the processed `y` and the dry input by weight w; at
// the ends exactly one of them.
inline double crossfade(double dry, double y, double w) noexcept {
    if (w == 0.0) {
        return y;
    }
    if (w == 1.0) {
        return dry;
    }
    return (dry - y) * w + y;
}

// A stereo frame in and out of the chain, both channels in two lanes: the
// same widening, products and narrowing as one channel at a time. The
// frame is written with one store, so that the chain's paired load of it is
// forwarded from that store instead of stalling on two halves.
inline void drive_frame(const float* left, const float* right, double drive,
                        double* frame) noexcept {
    const simd::F32x4 x = simd::interleave_low(simd::load_one(left), simd::load_one(right));
    simd::store_unaligned(frame, simd::splat(drive) * simd::widen(x));
}

inline void write_frame(const double* frame, double gain, float* left, float* right) noexcept {
    const simd::F32x4 y = simd::narrow(simd::splat(gain) * simd::load_unaligned(frame));
    simd::store_one(left, y);
    simd::store_one(right, simd::second(y));
}

// Two stereo frames at once, planar floats in and interleaved doubles out:
// the same conversions and products as drive_frame twice. Returns the four
// host samples it read (l0 r0 l1 r1), for the meters.
inline simd::F32x4 drive_two_frames(const float* left, const float* right, double drive,
                                    double* frames) noexcept {
    const simd::F32x4 lr = simd::interleave_low(simd::load_two(left), simd::load_two(right));
    const simd::F64x2 d = simd::splat(drive);
    simd::store(frames, d * simd::widen(lr));
    simd::store(frames + 2, d * simd::widen(simd::upper_half(lr)));
    return lr;
}

// And back: write_frame twice, with each frame's own output gain.
inline void write_two_frames(const double* frames, double gain0, double gain1, float* left,
                             float* right) noexcept {
    const simd::F32x4 y0 = simd::narrow(simd::splat(gain0) * simd::load(frames));
    const simd::F32x4 y1 = simd::narrow(simd::splat(gain1) * simd::load(frames + 2));
    const simd::F32x4 lr = simd::join_lower(y0, y1);        // l0 r0 l1 r1
    const simd::F32x4 planar = simd::frames_to_planar(lr);  // l0 l1 r0 r1
    simd::store_two_low(left, planar);
    simd::store_two_high(right, planar);
}

// Drive a chunk: the host's samples (`right` unused for one channel)
// widened and scaled into interleaved frames; when Meters, with the host
// samples' extremes folded into `input` on their way in.
template <std::size_t Channels, bool Meters>
void drive_chunk(const float* left, const float* right, std::size_t count, double drive,
                 double* frames, dsp::Extremes& input) noexcept {
    simd::Extremes32 lanes;
    std::size_t i = 0;
    if constexpr (Channels == 2) {
        for (; i + 2 <= count; i += 2) {
            const simd::F32x4 held = drive_two_frames(left + i, right + i, drive, frames + 2 * i);
            if constexpr (Meters) {
                lanes.take(held);
            }
        }
        if (i < count) {
            drive_frame(left + i, right + i, drive, frames + 2 * i);
            if constexpr (Meters) {
                lanes.take(simd::splat(left[i]));
                lanes.take(simd::splat(right[i]));
            }
        }
    } else {
        // Four at a time, folded as they are loaded for the drive: running
        // value first, which is right only without NaNs. The running sum
        // tells (a NaN or an infinity leaves it non-finite); without it the
        // samples are folded again the careful way.
        const simd::F64x2 d = simd::splat(drive);
        simd::Extremes32 fast;
        simd::F32x4 sum = simd::zeros32();
        for (; i + 4 <= count; i += 4) {
            const simd::F32x4 v = simd::load_unaligned(left + i);
            if constexpr (Meters) {
                fast.take_clean(v);
                sum = sum + v;
            }
            simd::store(frames + i, d * simd::widen(v));
            simd::store(frames + i + 2, d * simd::widen(simd::upper_half(v)));
        }
        if constexpr (Meters) {
            if (simd::all_finite(sum)) {
                lanes = fast;
            } else {
                for (std::size_t k = 0; k < i; ++k) {
                    lanes.take(simd::splat(left[k]));
                }
            }
        }
        for (; i < count; ++i) {
            frames[i] = drive * static_cast<double>(left[i]);
            if constexpr (Meters) {
                lanes.take(simd::splat(left[i]));  // every lane: a lone one would keep the others
            }
        }
    }
    if constexpr (Meters) {
        input.take(lanes.lowest(), lanes.highest());
    }
}

// Fold the meters: the extremes of `count` chain outputs into `output`.
void fold_outputs(const double* samples, std::size_t count, dsp::Extremes& output) noexcept {
    simd::Extremes64 a;
    simd::Extremes64 b;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        a.take(simd::load(samples + i));
        b.take(simd::load(samples + i + 2));
    }
    for (; i < count; ++i) {
        a.take(simd::splat(samples[i]));
    }
    output.take(a.lowest(), a.highest());
    output.take(b.lowest(), b.highest());
}

// Finish a mono chunk as write_chunk does, two frames at a time, with the
// extremes of the chain's outputs folded into `output` as they are loaded.
template <bool Glide>
void write_mono_chunk(const double* frames, std::size_t count, const double* gains, double gain,
                      float* out, dsp::Extremes& output) noexcept {
    // Running value first, checked by the running sum, as drive_chunk.
    simd::Extremes64 lanes;
    simd::F64x2 sum = simd::zeros();
    const simd::F64x2 fixed = simd::splat(gain);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const simd::F64x2 y0 = simd::load(frames + i);
        const simd::F64x2 y1 = simd::load(frames + i + 2);
        lanes.take_clean(y0);
        lanes.take_clean(y1);
        sum = sum + y0 + y1;
        const simd::F64x2 g0 = Glide ? simd::load(gains + i) : fixed;
        const simd::F64x2 g1 = Glide ? simd::load(gains + i + 2) : fixed;
        simd::store_unaligned(out + i,
                              simd::join_lower(simd::narrow(g0 * y0), simd::narrow(g1 * y1)));
    }
    for (; i + 2 <= count; i += 2) {
        const simd::F64x2 y = simd::load(frames + i);
        lanes.take_clean(y);
        sum = sum + y;
        const simd::F64x2 g = Glide ? simd::load(gains + i) : fixed;
        simd::store_two_low(out + i, simd::narrow(g * y));
    }
    if (!simd::all_finite(sum)) {
        lanes = simd::Extremes64{};
        for (std::size_t k = 0; k < i; ++k) {
            lanes.take(simd::splat(frames[k]));
        }
    }
    if (i < count) {
        lanes.take(simd::splat(frames[i]));
        out[i] = static_cast<float>((Glide ? gains[i] : gain) * frames[i]);
    }
    output.take(lanes.lowest(), lanes.highest());
}

// Finish a chunk: the frames times the output gain (gains[i] for frame i
// when Glide, else `gain`), narrowed into the host's slices.
template <std::size_t Channels, bool Glide>
void write_chunk(const double* frames, std::size_t count, const double* gains, double gain,
                 float* left, float* right) noexcept {
    const auto gain_of = [&](std::size_t i) { return Glide ? gains[i] : gain; };
    std::size_t i = 0;
    if constexpr (Channels == 2) {
        for (; i + 2 <= count; i += 2) {
            write_two_frames(frames + 2 * i, gain_of(i), gain_of(i + 1), left + i, right + i);
        }
        if (i < count) {
            write_frame(frames + 2 * i, gain_of(i), left + i, right + i);
        }
    } else {
        for (; i < count; ++i) {
            left[i] = static_cast<float>(gain_of(i) * frames[i]);
        }
    }
}

}  // namespace

Processor::Processor(std::shared_ptr<ParameterSet> params)
    : Processor(std::move(params), MeterExchange::create()) {}

Processor::Processor(std::shared_ptr<ParameterSet> params,
                     std::pair<std::shared_ptr<MeterExchange>, FrameWriter> ends)
    : params_(std::move(params)),
      exchange_(std::move(ends.first)),
      meters_(std::move(ends.second)),
      settings_cache_(chain_settings(*params_)),
      drive_db_cached_(std::numeric_limits<double>::quiet_NaN()) {}

std::size_t Processor::chain_channels() const noexcept {
    return chain_ ? chain_->channels() : 0;
}

double Processor::target_output_gain() const noexcept {
    const ParameterSet& p = *params_;
    if (p.out_follow.value()) {
        return db_to_gain(-static_cast<double>(p.buffer.plain()));
    }
    return db_to_gain(static_cast<double>(p.output.plain()));
}

bool Processor::initialize(const framework::AudioLayout& layout,
                           const framework::BufferConfig& config) {
    const double fs = static_cast<double>(config.sample_rate);
    if (!(fs > 0.0) || !std::isfinite(fs)) {
        return false;
    }
    const std::size_t channels = layout.main_outputs == 1 ? 1 : 2;

    settings_cache_ = chain_settings(*params_);
    chain_.reset();  // the old chain and its state go first
    chain_.emplace(fs, channels, settings_cache_);

    meters_.restart(fs);
    output_gain_ = target_output_gain();
    output_gain_coefficient_ = 1.0 - std::exp(-1.0 / (0.02 * fs));
    bypass_mix_ = params_->bypass.value() ? 1.0 : 0.0;
    bypass_step_ = 1.0 / std::max(0.02 * fs, 1.0);
    ramp_step_ = bypass_step_;
    ramp_position_ = 0.0;
    params_->drive.reset_smoother(config.sample_rate);
    exchange_->store_sample_rate(config.sample_rate);
    return true;
}

void Processor::reset() {
    if (chain_) {
        chain_->reset();
    }
    ramp_position_ = 0.0;
}

framework::ProcessStatus Processor::process(framework::AudioBuffer& buffer) {
    if (!chain_) {
        return framework::ProcessStatus::Normal;
    }
    take_loaded_state();
    ParameterSet& p = *params_;

    const dsp::ChainSettings fresh = chain_settings(p);
    if (!(fresh == settings_cache_)) {
        chain_->update(fresh);
        settings_cache_ = fresh;
        ++settings_updates_;
    }

    const double target = target_output_gain();
    // With "Follow buffer" the chain's ceiling rises at once with "Buffer";
    // a gain gliding down after it would carry the output over the
    // threshold, so a falling gain is taken at once. A rising one glides.
    if (p.out_follow.value() && target < output_gain_) {
        output_gain_ = target;
    }
    if (buffer.frames == 0) {
        return framework::ProcessStatus::Normal;
    }
    run(plan_block(buffer, target));
    return framework::ProcessStatus::Normal;
}

Processor::BlockPlan Processor::plan_block(const framework::AudioBuffer& buffer,
                                           double target) const noexcept {
    ParameterSet& p = *params_;
    const std::size_t buffer_ch = buffer.channels != nullptr ? buffer.channel_count : 0;
    const std::size_t chain_ch = chain_->channels();
    BlockPlan plan;
    plan.frames = buffer.frames;
    plan.in0 = buffer_ch >= 1 ? buffer.channels[0] : nullptr;
    plan.in1 = chain_ch >= 2 && buffer_ch >= 2 ? buffer.channels[1] : nullptr;
    plan.removed = p.listen_value() == ListenSource::Removed;
    plan.editor_open = p.editor_size()->is_open();
    plan.bypass = p.bypass.value();
    plan.target = target;
    // While the drive neither ramps nor fades in, every sample would take the
    // same smoothed value and so the same gain: take it once for the block.
    plan.drive_fixed = ramp_position_ >= 1.0 && p.drive.smoother_settled();
    // A bypass mix at rest gives a weight of exactly 0 or 1 on every sample.
    plan.rest_wet = !plan.bypass && bypass_mix_ == 0.0;
    plan.rest_dry = plan.bypass && bypass_mix_ == 1.0;
    return plan;
}

void Processor::run(const BlockPlan& plan) noexcept {
    if (plan.drive_fixed) {
        const double drive_db = static_cast<double>(params_->drive.plain());
        if (drive_db != drive_db_cached_) {
            drive_db_cached_ = drive_db;
            drive_gain_cached_ = db_to_gain(drive_db);
        }
    }
    // The usual block: nothing ramps, Listen Output, every chain channel
    // written. What remains per sample is the drive, the chain, the output
    // gain and the narrowing.
    const std::size_t chain_ch = chain_->channels();
    if (settled_loop_ && plan.drive_fixed && plan.rest_wet && !plan.removed) {
        // A gain that one step leaves where it is stays there for the whole
        // block: the step is then skipped, with the same bits.
        const bool glide =
            glide_step(output_gain_, plan.target, output_gain_coefficient_) != output_gain_;
        if (chain_ch == 2 && plan.in1 != nullptr) {
            run_settled<2>(plan, glide);
            return;
        }
        if (chain_ch == 1 && plan.in0 != nullptr) {
            run_settled<1>(plan, glide);
            return;
        }
    }
    if (plan.in1 != nullptr) {
        run_block<2>(plan);
    } else if (plan.in0 != nullptr) {
        run_block<1>(plan);
    } else {
        run_block<0>(plan);
    }
}

template <std::size_t Written>
void Processor::run_block(const BlockPlan& plan) noexcept {
    ParameterSet& p = *params_;
    dsp::LimiterChain& chain = *chain_;
    const std::size_t chain_ch = chain.channels();
    float* const in[2] = {plan.in0, plan.in1};

    // Locals, so that the opaque chain call does not force them through memory.
    double g = output_gain_;
    const double g_coef = output_gain_coefficient_;
    double m = bypass_mix_;
    const double m_step = bypass_step_;
    DriveFade drive{ramp_position_, ramp_step_, drive_db_cached_, drive_gain_cached_};

    for (std::size_t i = 0; i < plan.frames; ++i) {
        if (!plan.drive_fixed) {
            drive.step(static_cast<double>(p.drive.next_smoothed()), g);
        }
        double dry[2] = {0.0, 0.0};
        double frame[2] = {0.0, 0.0};
        for (std::size_t c = 0; c < Written; ++c) {
            dry[c] = static_cast<double>(in[c][i]);
            frame[c] = drive.gain * dry[c];
        }
        const double driven[2] = {frame[0], frame[1]};

        const dsp::StepReadout readout = chain.step(frame, chain_ch);

        g = glide_step(g, plan.target, g_coef);
        const double w = bypass_weight(plan.rest_dry, plan.rest_wet, plan.bypass, m, m_step);
        for (std::size_t c = 0; c < Written; ++c) {
            const double wet = plan.removed ? driven[c] - frame[c] : frame[c];
            in[c][i] = static_cast<float>(crossfade(dry[c], g * wet, w));
        }
        if (plan.editor_open) {
            meters_.add(driven, frame, chain_ch, readout, g);
        }
    }

    output_gain_ = g;
    bypass_mix_ = m;
    ramp_position_ = drive.ramp;
    drive_db_cached_ = drive.cached_db;
    drive_gain_cached_ = drive.gain;
}

template <std::size_t Channels>
void Processor::run_settled(const BlockPlan& plan, bool glide) noexcept {
    const bool open = plan.editor_open;
    if (glide) {
        open ? run_settled<Channels, true, true>(plan) : run_settled<Channels, true, false>(plan);
    } else {
        open ? run_settled<Channels, false, true>(plan) : run_settled<Channels, false, false>(plan);
    }
}

template <std::size_t Channels, bool Glide, bool Meters>
void Processor::run_settled(const BlockPlan& plan) noexcept {
    if constexpr (Channels == 2 && !Glide) {
        run_stereo_fixed<Meters>(plan);
        return;
    }
    if constexpr (Channels == 1 && !Glide) {
        run_mono_fixed<Meters>(plan);
        return;
    }
    // Stage by stage over chunks: the drive, the chain, the gain recurrence,
    // the meters, the output gain.
    dsp::LimiterChain& chain = *chain_;
    const double drive = drive_gain_cached_;
    double g = output_gain_;
    alignas(16) double frames[Channels * kChunk];
    alignas(16) double gains[Glide ? kChunk : 1];
    for (std::size_t start = 0; start < plan.frames;) {
        // The meters take runs that end at their frame boundaries.
        const std::size_t rest = plan.frames - start;
        const std::size_t n =
            Meters ? std::min({kChunk, rest, meters_.samples_to_frame()}) : std::min(kChunk, rest);
        float* const l = plan.in0 + start;
        float* const r = Channels == 2 ? plan.in1 + start : nullptr;
        dsp::BlockFold fold;
        drive_chunk<Channels, Meters>(l, r, n, drive, frames, fold.input);
        if constexpr (Meters) {
            chain.step_block(frames, n, Channels, fold.readout);
        } else {
            chain.step_block(frames, n, Channels);
        }
        if constexpr (Glide) {
            g = run_glide(g, plan.target, output_gain_coefficient_, gains, n);
        }
        if constexpr (Meters) {
            fold.frames = n;
            const double* const right_out = Channels == 2 ? frames + 1 : nullptr;
            const MeterProducer::RunSamples samples{{l, r}, drive, {frames, right_out}, Channels};
            if (Channels == 1 && !MeterProducer::reads_inputs(fold.input, drive)) {
                // The host's samples are not needed after the write: the
                // outputs are folded on its pass.
                write_mono_chunk<Glide>(frames, n, gains, g, l, fold.output);
                meters_.take(fold, samples, g);
            } else {
                // Before the write, while the host's samples are still there.
                fold_outputs(frames, Channels * n, fold.output);
                meters_.take(fold, samples, g);
                write_chunk<Channels, Glide>(frames, n, gains, g, l, r);
            }
        } else {
            write_chunk<Channels, Glide>(frames, n, gains, g, l, r);
        }
        start += n;
    }
    output_gain_ = g;
}

template <bool Meters>
void Processor::run_mono_fixed(const BlockPlan& plan) noexcept {
    dsp::LimiterChain& chain = *chain_;
    const double drive = drive_gain_cached_;
    const double g = output_gain_;
    if constexpr (!Meters) {
        // The chain takes the samples as they are, as for stereo.
        chain.step_mono_block(plan.in0, plan.frames, drive, g);
    } else {
        dsp::StereoBlockCopies copies;
        const MeterProducer::RunSamples samples{
            {copies.input_left, nullptr}, drive, {copies.output_left, nullptr}, 1};
        for (std::size_t start = 0; start < plan.frames;) {
            const std::size_t n =
                std::min({kChunk, plan.frames - start, meters_.samples_to_frame()});
            dsp::BlockFold fold;
            chain.step_mono_block(plan.in0 + start, n, drive, g, fold, copies);
            meters_.take(fold, samples, g);
            start += n;
        }
    }
}

template <bool Meters>
void Processor::run_stereo_fixed(const BlockPlan& plan) noexcept {
    dsp::LimiterChain& chain = *chain_;
    const double drive = drive_gain_cached_;
    const double g = output_gain_;
    if constexpr (!Meters) {
        // The chain takes the samples as they are and never stores the frames.
        chain.step_stereo_block(plan.in0, plan.in1, plan.frames, drive, g);
    } else {
        // The same in runs that end at meter frame boundaries: the chain
        // folds the meters' values into its own passes.
        dsp::StereoBlockCopies copies;
        copies.keep_within = MeterProducer::kZeroEdge;
        const MeterProducer::RunSamples samples{{copies.input_left, copies.input_right},
                                                drive,
                                                {copies.output_left, copies.output_right},
                                                1};
        for (std::size_t start = 0; start < plan.frames;) {
            const std::size_t n =
                std::min({kChunk, plan.frames - start, meters_.samples_to_frame()});
            dsp::BlockFold fold;
            chain.step_stereo_block(plan.in0 + start, plan.in1 + start, n, drive, g, fold, copies);
            meters_.take(fold, samples, g);
            start += n;
        }
    }
}

}  // namespace sorn::plugin
