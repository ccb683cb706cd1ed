/*
 * Runs the limiter chain over host buffers, with drive before it and output gain and a bypass
 * crossfade after it. initialize builds the chain and derives the per-sample steps from the sample
 * rate; until it has succeeded, process leaves the audio untouched. Each process call first brings
 * the chain up to date with the parameters, then works sample by sample and carries gain, fade and
 * ramp positions over to the next block. While the editor is open, each frame also goes to the
 * meters.
 */
#include "sorn/plugin/lib/processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "sorn/plugin/params/chain_settings_builder.h"

namespace sorn::plugin {

Processor::Processor(std::shared_ptr<ParameterSet> params)
    : Processor(std::move(params), MeterExchange::create()) {}

// The cached drive starts as NaN, which compares unequal to everything, so the first sample
// computes a gain before the cached one is used.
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

// With out_follow on, the buffer amount is taken back off the output: a buffer of 1 dB gives a
// gain of about 0.891, and the output parameter is ignored.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    // The return comes before any state is changed.
    if (!(fs > 0.0) || !std::isfinite(fs)) {
        return false;
    }
    const std::size_t channels = layout.main_outputs == 1 ? 1 : 2;

    settings_cache_ = chain_settings(*params_);
    chain_.reset();  // the old chain and its state go first
    chain_.emplace(fs, channels, settings_cache_);

    meters_.restart(fs);
    output_gain_ = target_output_gain();
    // One-pole smoothing with a 20 ms time constant: at 48000 Hz that is 960 samples and a
    // coefficient of about 0.00104.
    output_gain_coefficient_ = 1.0 - std::exp(-1.0 / (0.02 * fs));
    bypass_mix_ = params_->bypass.value() ? 1.0 : 0.0;
    // A full bypass fade takes 20 ms, 960 samples at 48000 Hz. The max keeps the step from
    // exceeding 1 at very low rates.
    bypass_step_ = 1.0 / std::max(0.02 * fs, 1.0);
    ramp_step_ = bypass_step_;
    ramp_position_ = 0.0;
    params_->drive.reset_smoother(config.sample_rate);
    exchange_->store_sample_rate(config.sample_rate);
    return true;
}

// Restarts the drive ramp but keeps the settings, the output gain and the bypass position.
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
    ParameterSet& p = *params_;

    const dsp::ChainSettings fresh = chain_settings(p);
    // The chain is updated only when a setting differs. This precedes the zero-frame return, so an
    // empty block still applies parameter changes.
    if (!(fresh == settings_cache_)) {
        chain_->update(fresh);
        settings_cache_ = fresh;
        ++settings_updates_;
    }

    const bool removed = p.listen_value() == ListenSource::Removed;
    const bool editor_open = p.editor_size()->is_open();
    const bool bypass = p.bypass.value();
    const double target = target_output_gain();

    const std::size_t frames = buffer.frames;
    if (frames == 0) {
        return framework::ProcessStatus::Normal;
    }

    dsp::LimiterChain& chain = *chain_;
    const std::size_t chain_ch = chain.channels();
    const std::size_t buffer_ch = buffer.channels != nullptr ? buffer.channel_count : 0;
    // The second channel takes part only if both chain and buffer have it. A stereo chain on a
    // one-channel buffer gets silence as its second input.
    const bool read_second = chain_ch >= 2 && buffer_ch >= 2;
    const std::size_t written = buffer_ch == 0 ? 0 : (read_second ? 2 : 1);
    float* const in0 = buffer_ch >= 1 ? buffer.channels[0] : nullptr;
    float* const in1 = read_second ? buffer.channels[1] : nullptr;

    // Locals, so that the opaque chain call does not force them through memory.
    double g = output_gain_;
    const double g_coef = output_gain_coefficient_;
    double m = bypass_mix_;
    const double m_step = bypass_step_;
    double r = ramp_position_;
    const double r_step = ramp_step_;
    double cached_db = drive_db_cached_;
    double cached_gain = drive_gain_cached_;

    for (std::size_t i = 0; i < frames; ++i) {
        double drive_db = static_cast<double>(p.drive.next_smoothed());
        if (r < 1.0) {
            const double s = (3.0 - 2.0 * r) * r * r;
            r = std::min(r + r_step, 1.0);
            // The ramp starts from the drive that cancels the output gain, so an output of -2 dB
            // starts at +2 dB of drive and eases to the requested value.
            const double x = -20.0 * std::log10(g);
            drive_db = x + s * (drive_db - x);
        }
        // Same drive, same gain: pow is skipped, the bits are those pow gives.
        if (drive_db != cached_db) {
            cached_db = drive_db;
            cached_gain = db_to_gain(drive_db);
        }
        const double drive = cached_gain;

        const double dry0 = in0 != nullptr ? static_cast<double>(in0[i]) : 0.0;
        const double dry1 = in1 != nullptr ? static_cast<double>(in1[i]) : 0.0;
        double frame[2] = {in0 != nullptr ? drive * dry0 : 0.0, in1 != nullptr ? drive * dry1 : 0.0};
        // The chain writes its result into frame, so its input is copied for the removed signal
        // and the meters.
        const double driven[2] = {frame[0], frame[1]};

        const dsp::StepReadout readout = chain.step(frame, chain_ch);

        g = g + (target - g) * g_coef;
        m = bypass ? std::min(m + m_step, 1.0) : std::max(m - m_step, 0.0);
        const double w = (3.0 - 2.0 * m) * m * m;

        for (std::size_t c = 0; c < written; ++c) {
            const double wet = removed ? driven[c] - frame[c] : frame[c];
            const double y = g * wet;
            const double dry = c == 0 ? dry0 : dry1;
            double out;
            // The clamped fade reaches exactly 0 and 1. Handling those ends apart keeps rounding
            // in the blend from altering a fully bypassed sample.
            if (w == 0.0) {
                out = y;
            } else if (w == 1.0) {
                out = dry;
            } else {
                out = (dry - y) * w + y;
            }
            (c == 0 ? in0 : in1)[i] = static_cast<float>(out);
        }

        if (editor_open) {
            meters_.add(driven, frame, chain_ch, readout, g);
        }
    }

    output_gain_ = g;
    bypass_mix_ = m;
    ramp_position_ = r;
    drive_db_cached_ = cached_db;
    drive_gain_cached_ = cached_gain;
    return framework::ProcessStatus::Normal;
}

}  // namespace sorn::plugin
