// sorn-bit-hash: seeded scenarios through the chain and the processor,
// hashed. A speed change must leave every printed hash as it was.
//
// Chain: every mode, law, detector, topology, channel count and sample rate,
// settings changed, reset and rebuilt mid-run, music, noise, tones, bursts,
// clicks, silence and non-finite or subnormal samples; hashed are the output
// samples, every readout field and the inspectable states (envelope gain,
// residual filter states, offset followers) after every frame.
// Processor: the same material as 32-bit blocks of random sizes (0 included),
// parameters automated and modulated between blocks, the editor opened and
// closed, resets and re-activations, mono, stereo and one-channel buffers;
// hashed are the output samples, every meter frame published and the
// processor's own state after each block.
// Open editor: the processor near its defaults with the editor open, long
// blocks and material whose meter fields come out as zeros of either sign
// (rectified spans, silences of +0 and -0), hashed as above.
// Per-band: a tenth as many long runs of the per-band detector at seven
// rates, frame by frame or through step_block, silences included.
// Chain blocks: the chain's block path over blocks of random lengths (0
// included), weighted towards the residual stage and its cascade, stereo and
// loud, with settings changes and resets between blocks; hashed are the
// samples and the inspectable states after every block.
// Settled: a tenth as many long runs of stereo blocks through the
// processor's quickest loop (editor closed, saturator, peak hold or no
// envelope).
//
// NaN is hashed as one value: its sign and payload follow the compiler's
// operand order, not the algorithm. The band envelopes and the detected level
// (readout and meter frame) are hashed apart from the signal path, raw and
// with values under 1e-30 taken as 0, since those are what the band
// detector's snap of its silent states to exact zero may change.
//
// Mono: a tenth as many long mono runs through the processor's block paths,
// the editor open and closed. Per-band processor: a tenth as many long runs
// of the per-band detector through the processor, its plain block path and
// the metered one of the open editor and the gliding gain.
//
// Usage: sorn-bit-hash [scenarios per part, default 5000]

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "sorn/dsp/limiter_chain.h"
#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"
#include "support/seeded.h"
#include "support/signals.h"

namespace {

using sorn::plugin::ParameterSet;

using sorn::test::Seeded;

// FNV-1a over 64-bit words.
class Hash {
public:
    void word(std::uint64_t w) {
        for (int i = 0; i < 8; ++i) {
            h_ ^= (w >> (8 * i)) & 0xff;
            h_ *= 0x100000001b3ull;
        }
    }
    void value(double v) {
        word(std::isnan(v) ? 0x7ff8000000000000ull : std::bit_cast<std::uint64_t>(v));
    }
    void value(float v) { value(static_cast<double>(v)); }
    // A state: the sign of a zero state is not observable.
    void state(double v) { value(v == 0.0 ? 0.0 : v); }
    std::uint64_t digest() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Three fingerprints: the signal path (samples, gain, stage peak, states, the
// other meter fields), the band envelopes and the detected level (readout and
// meter fields) raw, and those with values under 1e-30 taken as 0.
struct Hashes {
    Hash signal;
    Hash bands;
    Hash floored;
    void value(double v) { signal.value(v); }
    void state(double v) { signal.state(v); }
    static double floor(double v, double under) { return std::fabs(v) < under ? 0.0 : v; }
    void band(double v) {
        bands.value(v);
        floored.value(floor(v, 1e-30));
    }
    // The detected level: for the per-band detector the sum of the bands it
    // reports, so floored it is the sum of the floored bands.
    void level(const sorn::dsp::StepReadout& r) {
        bands.value(r.level);
        floored.value(r.low + r.mid + r.high == r.level
                          ? floor(r.low, 1e-30) + floor(r.mid, 1e-30) + floor(r.high, 1e-30)
                          : r.level);
    }
    // A meter frame's largest level: a sum of up to three bands under 1e-30.
    void level_max(float v) {
        bands.value(v);
        floored.value(floor(v, 4e-30));
    }
};

// Every parameter at a random normalized value, sometimes left at its default.
void randomise(ParameterSet& params, Seeded& r) {
    for (const auto& entry : params.entries()) {
        if (r.below(3) != 0) {
            entry.param->set_normalized(static_cast<float>(r.unit()));
        }
    }
}

void automate(ParameterSet& params, Seeded& r) {
    const auto entries = params.entries();
    for (std::size_t n = 1 + r.below(3); n > 0; --n) {
        auto* param = entries[r.below(entries.size())].param;
        switch (r.below(6)) {
            case 0: param->set_modulation(static_cast<float>(r.unit() - 0.5)); break;
            case 1: param->set_modulation(0.0f); break;
            case 2: param->set_normalized(r.below(2) == 0 ? 0.0f : 1.0f); break;
            default: param->set_normalized(static_cast<float>(r.unit())); break;
        }
    }
}

std::vector<double> random_signal(Seeded& r, std::size_t frames, double fs, double peak) {
    std::vector<double> out;
    while (out.size() < frames) {
        const std::size_t len = 50 + r.below(3000);
        const double level = peak * (0.2 + 2.0 * r.unit());
        std::vector<double> seg;
        switch (r.below(7)) {
            case 0: seg = sorn::test::music_mix(len, fs, r.next(), level); break;
            case 1: seg = sorn::test::noise(len, r.next(), level); break;
            case 2:
                seg =
                    sorn::test::sine(20.0 + 8000.0 * r.unit() * r.unit(), fs, level, len, r.unit());
                break;
            case 3:
                seg = sorn::test::burst(30.0 + 3000.0 * r.unit(), fs, 3.0 * level, len / 4, len / 3,
                                        len);
                break;
            case 4: seg = sorn::test::impulse(len, len / 2, 3.0 * level); break;
            case 5: seg = sorn::test::noise(len, r.next(), 1e-15); break;  // a −300 dB tail
            default: seg.assign(len, 0.0); break;
        }
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.resize(frames);
    return out;
}

template <typename T>
void sprinkle_odd(std::vector<T>& x, Seeded& r) {
    constexpr T kInf = std::numeric_limits<T>::infinity();
    const T odd[] = {std::numeric_limits<T>::quiet_NaN(),
                     kInf,
                     -kInf,
                     std::numeric_limits<T>::max(),
                     -std::numeric_limits<T>::max(),
                     std::numeric_limits<T>::denorm_min(),
                     T(-0.0),
                     T(1e-40)};
    if (x.empty() || r.below(3) != 0) {
        return;
    }
    for (std::size_t i = 1 + r.below(4); i > 0; --i) {
        const std::size_t at = r.below(x.size());
        const std::size_t run = r.below(4) == 0 ? 1 + r.below(40) : 1;
        const T v = r.pick(odd);
        for (std::size_t n = at; n < std::min(x.size(), at + run); ++n) {
            x[n] = v;
        }
    }
}

void hash_chain_state(const sorn::dsp::LimiterChain& chain, Hashes& h) {
    h.state(chain.envelope().gain());
    for (std::size_t c = 0; c < chain.channels(); ++c) {
        h.state(chain.residual().filters(c).s1);
        h.state(chain.residual().filters(c).s2);
        h.state(chain.offset(c).q);
    }
}

void chain_scenario(Seeded& r, Hashes& h) {
    const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0};
    const double fs = r.pick(rates);
    const std::size_t channels = 1 + r.below(2);
    ParameterSet params;
    randomise(params, r);
    sorn::dsp::LimiterChain chain(fs, channels, sorn::plugin::chain_settings(params));
    const std::size_t frames = 500 + r.below(8000);
    const double peak =
        chain.settings().threshold * std::pow(10.0, (-6.0 + 14.0 * r.unit()) / 20.0);
    std::vector<std::vector<double>> in;
    for (std::size_t c = 0; c < channels; ++c) {
        in.push_back(random_signal(r, frames, fs, peak));
        sprinkle_odd(in.back(), r);
    }
    std::size_t next_change = r.below(3000);
    for (std::size_t n = 0; n < frames; ++n) {
        if (n == next_change) {
            switch (r.below(5)) {
                case 0: chain.reset(); break;
                case 1: randomise(params, r); break;
                default: automate(params, r); break;
            }
            chain.update(sorn::plugin::chain_settings(params));
            next_change += 1 + r.below(3000);
        }
        double frame[2];
        for (std::size_t c = 0; c < channels; ++c) {
            frame[c] = in[c][n];
        }
        const sorn::dsp::StepReadout out = chain.step(frame, channels);
        for (std::size_t c = 0; c < channels; ++c) {
            h.value(frame[c]);
        }
        h.value(out.gain);
        h.level(out);
        h.band(out.low);
        h.band(out.mid);
        h.band(out.high);
        h.value(out.stage_peak);
        hash_chain_state(chain, h);
    }
}

void force_per_band(ParameterSet& params) {
    params.find("env_on")->set_normalized(1.0f);
    params.find("detector")->set_normalized(1.0f);
}

// The per-band detector at length: long runs at many rates, frame by frame
// or in blocks of random sizes through step_block, with long silences (so
// that tails snap and detectors come to rest mid-block), settings changed and
// resets between blocks. Hashed are the outputs, the readouts of single
// steps and the envelope gain after each block.
void bands_scenario(Seeded& r, Hashes& h) {
    const double rates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    const double fs = r.pick(rates);
    const std::size_t channels = r.below(4) == 0 ? 1 : 2;
    ParameterSet params;
    randomise(params, r);
    force_per_band(params);
    sorn::dsp::LimiterChain chain(fs, channels, sorn::plugin::chain_settings(params));
    const std::size_t frames = 2000 + r.below(40000);
    const double peak =
        chain.settings().threshold * std::pow(10.0, (-6.0 + 14.0 * r.unit()) / 20.0);
    std::vector<double> in(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<double> x = random_signal(r, frames, fs, peak);
        if (r.below(3) == 0) {
            // A long digital silence from a random point on.
            const std::size_t from = r.below(frames);
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(from), x.end(), 0.0);
        }
        sprinkle_odd(x, r);
        for (std::size_t n = 0; n < frames; ++n) {
            in[n * channels + c] = x[n];
        }
    }
    const bool blocks = r.below(3) != 0;
    std::size_t at = 0;
    while (at < frames) {
        switch (r.below(30)) {
            case 0: chain.reset(); break;
            case 1:
                randomise(params, r);
                force_per_band(params);
                break;
            case 2:
            case 3: automate(params, r); break;
            case 4: force_per_band(params); break;
            default: break;
        }
        chain.update(sorn::plugin::chain_settings(params));
        double* const f = in.data() + at * channels;
        if (blocks) {
            const std::size_t block =
                std::min(frames - at, r.below(4) == 0 ? r.below(40) : r.below(2000));
            chain.step_block(f, block, channels);
            for (std::size_t i = 0; i < block * channels; ++i) {
                h.value(f[i]);
            }
            at += block == 0 ? 1 : block;
        } else {
            const std::size_t run = std::min(frames - at, 1 + r.below(2000));
            for (std::size_t n = 0; n < run; ++n) {
                double* const frame = f + n * channels;
                const sorn::dsp::StepReadout out = chain.step(frame, channels);
                for (std::size_t c = 0; c < channels; ++c) {
                    h.value(frame[c]);
                }
                h.value(out.gain);
                h.level(out);
                h.band(out.low);
                h.band(out.mid);
                h.band(out.high);
                h.value(out.stage_peak);
            }
            at += run;
        }
        hash_chain_state(chain, h);
    }
}

void hash_frame(const sorn::plugin::MeterFrame& f, Hashes& h) {
    h.value(f.input_min);
    h.value(f.input_max);
    h.value(f.stage_peak);
    h.value(f.output_min);
    h.value(f.output_max);
    h.value(f.gain_min);
    h.level_max(f.level_max);
    h.band(f.low_max);
    h.band(f.mid_max);
    h.band(f.high_max);
    h.value(f.output_gain);
}

// One block of `audio` from `at` through the processor; hashed are the output
// samples, the meter frames published and the processor's state.
void process_and_hash(sorn::plugin::Processor& processor, std::vector<std::vector<float>>& audio,
                      std::size_t at, std::size_t block, sorn::plugin::FrameHistory& history,
                      Hashes& h) {
    const std::size_t buffer_ch = audio.size();
    float* pointers[2] = {nullptr, nullptr};
    for (std::size_t c = 0; c < buffer_ch; ++c) {
        pointers[c] = audio[c].data() + at;
    }
    sorn::framework::AudioBuffer buffer{buffer_ch == 0 ? nullptr : pointers, buffer_ch, block};
    processor.process(buffer);
    for (std::size_t c = 0; c < buffer_ch; ++c) {
        for (std::size_t i = 0; i < block; ++i) {
            h.value(audio[c][at + i]);
        }
    }
    history.clear();
    processor.exchange()->drain_into(history);
    for (std::size_t i = 0; i < history.size(); ++i) {
        hash_frame(history[i], h);
    }
    h.value(processor.output_gain());
    h.value(processor.bypass_mix());
    h.value(processor.ramp_position());
    h.value(static_cast<double>(processor.meters().counter()));
    h.value(static_cast<double>(processor.settings_updates()));
    hash_frame(processor.meters().accumulating(), h);
}

void processor_scenario(Seeded& r, Hashes& h) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const sorn::framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    const sorn::framework::AudioLayout mono{"Mono", 1, 1, "Input", "Output"};
    auto params = std::make_shared<ParameterSet>();
    if (r.below(4) != 0) {
        randomise(*params, r);
    }
    params->editor_size()->set_open(r.below(2) == 0);
    sorn::plugin::Processor processor(params);
    float fs = r.pick(rates);
    const bool is_mono = r.below(4) == 0;
    processor.initialize(is_mono ? mono : stereo, {fs, 1, 4096});
    // Mostly as many buffer channels as the layout; sometimes one or none.
    std::size_t buffer_ch = is_mono ? 1 : 2;
    if (r.below(8) == 0) {
        buffer_ch = r.below(2);
    }

    const std::size_t frames = 500 + r.below(12000);
    const double peak = std::pow(10.0, (-12.0 + 18.0 * r.unit()) / 20.0);
    std::vector<std::vector<float>> audio;
    for (std::size_t c = 0; c < buffer_ch; ++c) {
        const auto x = random_signal(r, frames, fs, peak);
        audio.emplace_back(x.begin(), x.end());
        sprinkle_odd(audio.back(), r);
    }
    const std::size_t sizes[] = {512, 512, 1, 7, 64, 128, 333, 1024, 2048, 0, 192, 191};
    std::size_t at = 0;
    sorn::plugin::FrameHistory history;
    while (at < frames) {
        switch (r.below(40)) {
            case 0: processor.reset(); break;
            case 1:
                fs = r.pick(rates);
                processor.initialize(is_mono ? mono : stereo, {fs, 1, 4096});
                break;
            case 2:
            case 3: params->editor_size()->set_open(!params->editor_size()->is_open()); break;
            case 4: randomise(*params, r); break;
            default:
                if (r.below(3) == 0) {
                    automate(*params, r);
                }
                break;
        }
        std::size_t block = r.below(5) == 0 ? r.below(700) : r.pick(sizes);
        block = std::min(block, frames - at);
        process_and_hash(processor, audio, at, block, history, h);
        at += block == 0 ? 1 : block;
    }
}

// A parameter set near the defaults that still takes the processor's settled
// loop (Listen Output, no bypass): the envelope, detector, mode and the levels
// sometimes moved.
void near_defaults(ParameterSet& params, Seeded& r) {
    if (r.below(2) == 0) {
        params.threshold.set_normalized(static_cast<float>(r.unit()));
        params.buffer.set_normalized(static_cast<float>(r.unit()));
    }
    if (r.below(3) == 0) {
        params.drive.set_normalized(static_cast<float>(r.unit()));
    }
    if (r.below(3) == 0) {
        params.law.set_normalized(static_cast<float>(r.unit()));
        params.asymmetry.set_normalized(static_cast<float>(r.unit()));
    }
    if (r.below(4) == 0) {
        params.output.set_normalized(static_cast<float>(r.unit()));
    }
    if (r.below(6) == 0) {
        params.out_follow.set_value(true);
    }
    if (r.below(6) == 0) {
        params.env_on.set_value(false);
    }
    if (r.below(3) == 0) {
        params.attack.set_normalized(static_cast<float>(r.unit()));
        params.release.set_normalized(static_cast<float>(r.unit()));
        params.hold.set_normalized(static_cast<float>(r.unit()));
    }
    if (r.below(8) == 0) {
        params.detector.set_index(1);
    }
    if (r.below(8) == 0) {
        params.mode.set_index(1);
        params.topology.set_normalized(static_cast<float>(r.unit()));
    }
}

// Spans of the signal made one-signed (so a minimum or maximum over a meter
// frame can come out as a zero) or silent with zeros of both signs.
void shape_zeros(std::vector<float>& x, Seeded& r) {
    for (std::size_t spans = r.below(6); spans > 0 && !x.empty(); --spans) {
        const std::size_t at = r.below(x.size());
        const std::size_t end = std::min(x.size(), at + 1 + r.below(3000));
        const std::size_t kind = r.below(4);
        for (std::size_t n = at; n < end; ++n) {
            switch (kind) {
                case 0: x[n] = std::fabs(x[n]); break;
                case 1: x[n] = -std::fabs(x[n]); break;
                case 2: x[n] = r.below(8) == 0 ? -0.0f : 0.0f; break;
                default: x[n] = r.below(2) == 0 ? -0.0f : 0.0f; break;
            }
        }
    }
}

void open_editor_scenario(Seeded& r, Hashes& h) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const sorn::framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    const sorn::framework::AudioLayout mono{"Mono", 1, 1, "Input", "Output"};
    auto params = std::make_shared<ParameterSet>();
    if (r.below(3) != 0) {
        near_defaults(*params, r);
    }
    params->editor_size()->set_open(true);
    sorn::plugin::Processor processor(params);
    const float fs = r.pick(rates);
    const bool is_mono = r.below(5) == 0;
    processor.initialize(is_mono ? mono : stereo, {fs, 1, 4096});
    const std::size_t channels = is_mono ? 1 : 2;

    const std::size_t frames = 4000 + r.below(40000);
    const double peak = std::pow(10.0, (-12.0 + 20.0 * r.unit()) / 20.0);
    std::vector<std::vector<float>> audio;
    for (std::size_t c = 0; c < channels; ++c) {
        const auto x = random_signal(r, frames, fs, peak);
        audio.emplace_back(x.begin(), x.end());
        shape_zeros(audio.back(), r);
        sprinkle_odd(audio.back(), r);
    }
    const std::size_t sizes[] = {512, 512, 1024, 4096, 2048, 192, 191, 193, 176, 384, 1, 7};
    std::size_t at = 0;
    sorn::plugin::FrameHistory history;
    while (at < frames) {
        switch (r.below(60)) {
            case 0: processor.reset(); break;
            case 1: params->editor_size()->set_open(!params->editor_size()->is_open()); break;
            case 2: params->output.set_normalized(static_cast<float>(r.unit())); break;
            case 3: near_defaults(*params, r); break;
            default:
                // Keep it open most of the time: a closed editor is the
                // other hashes' business.
                params->editor_size()->set_open(true);
                break;
        }
        std::size_t block = r.below(4) == 0 ? r.below(5000) : r.pick(sizes);
        block = std::min(block, frames - at);
        process_and_hash(processor, audio, at, block, history, h);
        at += block == 0 ? 1 : block;
    }
}

// Most block scenarios keep the residual stage, half of them its cascade;
// a change between blocks may flip either.
struct StageChoice {
    bool residual;
    bool cascade;
    sorn::dsp::ChainSettings apply(sorn::dsp::ChainSettings s) const {
        if (residual) {
            s.mode = sorn::dsp::Mode::Residual;
        }
        if (cascade) {
            s.residual.topology = sorn::dsp::Topology::Cascade;
        }
        return s;
    }
};

void chain_block_scenario(Seeded& r, Hashes& h) {
    const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0};
    const double fs = r.pick(rates);
    const std::size_t channels = r.below(4) == 0 ? 1 : 2;
    ParameterSet params;
    randomise(params, r);
    StageChoice choice{r.below(4) != 0, r.below(2) == 0};
    sorn::dsp::LimiterChain chain(fs, channels, choice.apply(sorn::plugin::chain_settings(params)));
    const std::size_t frames = 2000 + r.below(12000);
    const double peak =
        chain.settings().threshold * std::pow(10.0, (-3.0 + 18.0 * r.unit()) / 20.0);
    std::vector<std::vector<double>> in;
    for (std::size_t c = 0; c < channels; ++c) {
        in.push_back(random_signal(r, frames, fs, peak));
        sprinkle_odd(in.back(), r);
    }
    std::vector<double> block;
    for (std::size_t at = 0; at < frames;) {
        switch (r.below(16)) {
            case 0: chain.reset(); break;
            case 1: randomise(params, r); break;
            case 2: choice.residual = !choice.residual; break;
            case 3: choice.cascade = !choice.cascade; break;
            case 4:
            case 5: automate(params, r); break;
            default: break;
        }
        chain.update(choice.apply(sorn::plugin::chain_settings(params)));
        const std::size_t n = std::min(frames - at, r.below(5) == 0 ? r.below(8) : r.below(1100));
        block.resize(n * channels);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < channels; ++c) {
                block[i * channels + c] = in[c][at + i];
            }
        }
        chain.step_block(block.data(), n, channels);
        for (const double v : block) {
            h.value(v);
        }
        hash_chain_state(chain, h);
        at += n == 0 ? 1 : n;
    }
}

// Long stereo blocks through the processor's quickest loop: the editor
// closed, the saturator after the peak-hold detector (or none), Listen
// Output, no bypass, under loud material and odd samples, with the other
// settings random and changed now and then between blocks.
void settled_scenario(Seeded& r, Hashes& h) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const sorn::framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    auto params = std::make_shared<ParameterSet>();
    const auto settle = [&] {
        randomise(*params, r);
        params->mode.set_normalized(0.0f);      // Saturator
        params->detector.set_normalized(0.0f);  // Peak hold
        params->listen.set_normalized(0.0f);    // Output
        params->bypass.set_normalized(0.0f);
        params->env_on.set_normalized(r.below(5) == 0 ? 0.0f : 1.0f);
        if (r.below(2) == 0) {
            params->asymmetry.set_normalized(0.0f);
        }
    };
    settle();
    sorn::plugin::Processor processor(params);
    const float fs = r.pick(rates);
    processor.initialize(stereo, {fs, 1, 8192});

    const std::size_t frames = 10000 + r.below(40000);
    const double threshold = std::pow(10.0, static_cast<double>(params->threshold.plain()) / 20.0);
    const double peak = threshold * std::pow(10.0, (-6.0 + 16.0 * r.unit()) / 20.0);
    std::vector<std::vector<float>> audio;
    for (std::size_t c = 0; c < 2; ++c) {
        const auto x = random_signal(r, frames, fs, peak);
        audio.emplace_back(x.begin(), x.end());
        sprinkle_odd(audio.back(), r);
    }
    const std::size_t sizes[] = {512, 512, 256, 1024, 4096, 8192, 255, 257};
    std::size_t at = 0;
    while (at < frames) {
        switch (r.below(30)) {
            case 0: settle(); break;
            case 1: processor.reset(); break;
            default: break;
        }
        std::size_t block = r.below(4) == 0 ? 1 + r.below(3000) : r.pick(sizes);
        block = std::min(block, frames - at);
        float* pointers[2] = {audio[0].data() + at, audio[1].data() + at};
        sorn::framework::AudioBuffer buffer{pointers, 2, block};
        processor.process(buffer);
        for (std::size_t i = 0; i < block; ++i) {
            h.value(audio[0][at + i]);
            h.value(audio[1][at + i]);
        }
        at += block;
        h.value(processor.output_gain());
        const sorn::dsp::LimiterChain& chain = *processor.chain();
        hash_chain_state(chain, h);
    }
}

// Random blocks through the processor until `frames` are done, between
// them now and then new settings (`settle`), a reset, the editor opened or
// closed or a new output gain; each block and the chain's states hashed.
template <class Settle>
void hash_random_blocks(Seeded& r, sorn::plugin::Processor& processor, ParameterSet& params,
                        std::vector<std::vector<float>>& audio, std::size_t frames,
                        const Settle& settle, Hashes& h) {
    const std::size_t sizes[] = {512, 512, 256, 1024, 4096, 8192, 255, 257, 191, 1, 7};
    std::size_t at = 0;
    sorn::plugin::FrameHistory history;
    while (at < frames) {
        switch (r.below(30)) {
            case 0: settle(); break;
            case 1: processor.reset(); break;
            case 2:
            case 3: params.editor_size()->set_open(!params.editor_size()->is_open()); break;
            case 4: params.output.set_normalized(static_cast<float>(r.unit())); break;
            default: break;
        }
        std::size_t block = r.below(4) == 0 ? r.below(3000) : r.pick(sizes);
        block = std::min(block, frames - at);
        process_and_hash(processor, audio, at, block, history, h);
        hash_chain_state(*processor.chain(), h);
        at += block == 0 ? 1 : block;
    }
}

// Long mono blocks through the processor's block paths: the settled loop
// with the editor open and closed, the output gain gliding or at rest,
// saturator or residual after either detector (or none), under loud material
// and odd samples; hashed as process_and_hash does.
void mono_scenario(Seeded& r, Hashes& h) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const sorn::framework::AudioLayout mono{"Mono", 1, 1, "Input", "Output"};
    auto params = std::make_shared<ParameterSet>();
    const auto settle = [&] {
        if (r.below(2) == 0) {
            randomise(*params, r);
        } else {
            near_defaults(*params, r);
        }
        params->listen.set_normalized(0.0f);  // Output
        params->bypass.set_normalized(0.0f);
        if (r.below(3) != 0) {
            params->mode.set_normalized(0.0f);      // Saturator
            params->detector.set_normalized(0.0f);  // Peak hold
        }
    };
    settle();
    params->editor_size()->set_open(r.below(2) == 0);
    sorn::plugin::Processor processor(params);
    const float fs = r.pick(rates);
    processor.initialize(mono, {fs, 1, 8192});

    const std::size_t frames = 10000 + r.below(40000);
    const double threshold = std::pow(10.0, static_cast<double>(params->threshold.plain()) / 20.0);
    const double peak = threshold * std::pow(10.0, (-6.0 + 16.0 * r.unit()) / 20.0);
    std::vector<std::vector<float>> audio;
    const auto x = random_signal(r, frames, fs, peak);
    audio.emplace_back(x.begin(), x.end());
    shape_zeros(audio.back(), r);
    sprinkle_odd(audio.back(), r);
    hash_random_blocks(r, processor, *params, audio, frames, settle, h);
}

// The per-band detector through the processor, stereo and mono: the plain
// block path with the editor closed, the metered one with it open or the
// output gain gliding, switched between blocks; hashed as process_and_hash
// does, with the chain's states.
void per_band_processor_scenario(Seeded& r, Hashes& h) {
    const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
    const sorn::framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    const sorn::framework::AudioLayout mono{"Mono", 1, 1, "Input", "Output"};
    auto params = std::make_shared<ParameterSet>();
    const auto settle = [&] {
        if (r.below(2) == 0) {
            randomise(*params, r);
        } else {
            near_defaults(*params, r);
        }
        if (r.below(4) != 0) {
            params->listen.set_normalized(0.0f);  // Output
            params->bypass.set_normalized(0.0f);
        }
        force_per_band(*params);
    };
    settle();
    params->editor_size()->set_open(r.below(2) == 0);
    sorn::plugin::Processor processor(params);
    const float fs = r.pick(rates);
    const bool is_mono = r.below(4) == 0;
    processor.initialize(is_mono ? mono : stereo, {fs, 1, 8192});
    const std::size_t channels = is_mono ? 1 : 2;

    const std::size_t frames = 10000 + r.below(40000);
    const double threshold = std::pow(10.0, static_cast<double>(params->threshold.plain()) / 20.0);
    const double peak = threshold * std::pow(10.0, (-6.0 + 16.0 * r.unit()) / 20.0);
    std::vector<std::vector<float>> audio;
    for (std::size_t c = 0; c < channels; ++c) {
        const auto x = random_signal(r, frames, fs, peak);
        audio.emplace_back(x.begin(), x.end());
        shape_zeros(audio.back(), r);
        sprinkle_odd(audio.back(), r);
    }
    hash_random_blocks(r, processor, *params, audio, frames, settle, h);
}

}  // namespace

int main(int argc, char** argv) {
    const long scenarios = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5000;
    Hashes chain;
    Hashes processor;
    Seeded r(20261221);
    for (long s = 0; s < scenarios; ++s) {
        chain_scenario(r, chain);
    }
    for (long s = 0; s < scenarios; ++s) {
        processor_scenario(r, processor);
    }
    // Drawn after the others, so that their hashes stay comparable.
    Hashes open;
    const long open_scenarios = (scenarios + 4) / 5;
    for (long s = 0; s < open_scenarios; ++s) {
        open_editor_scenario(r, open);
    }
    // Its own generator, so that the lines above stay what they were.
    Hashes bands;
    Seeded rb(20261222);
    for (long s = 0; s < scenarios / 10; ++s) {
        bands_scenario(rb, bands);
    }
    Hashes blocks;
    Seeded rc(20261222);
    for (long s = 0; s < scenarios; ++s) {
        chain_block_scenario(rc, blocks);
    }
    // A tenth as many: each runs ten times as many frames.
    Hashes settled;
    Seeded rs(20261222);
    for (long s = 0; s < scenarios / 10; ++s) {
        settled_scenario(rs, settled);
    }
    Hashes mono;
    Seeded rm(20261223);
    for (long s = 0; s < scenarios / 10; ++s) {
        mono_scenario(rm, mono);
    }
    Hashes band_processor;
    Seeded rp(20261224);
    for (long s = 0; s < scenarios / 10; ++s) {
        per_band_processor_scenario(rp, band_processor);
    }
    std::printf(
        "scenarios  %ld chain + %ld processor + %ld open editor + %ld per-band + %ld chain "
        "blocks + %ld settled\n",
        scenarios, scenarios, open_scenarios, scenarios / 10, scenarios, scenarios / 10);
    for (const auto& [name, h] :
         {std::pair{"chain    ", &chain}, std::pair{"processor", &processor},
          std::pair{"open     ", &open}, std::pair{"per-band ", &bands}}) {
        std::printf("%s  signal %016llx  bands %016llx  floored %016llx\n", name,
                    static_cast<unsigned long long>(h->signal.digest()),
                    static_cast<unsigned long long>(h->bands.digest()),
                    static_cast<unsigned long long>(h->floored.digest()));
    }
    std::printf("blocks     signal %016llx\n",
                static_cast<unsigned long long>(blocks.signal.digest()));
    std::printf("settled    signal %016llx\n",
                static_cast<unsigned long long>(settled.signal.digest()));
    std::printf("mono       %ld  signal %016llx  bands %016llx  floored %016llx\n", scenarios / 10,
                static_cast<unsigned long long>(mono.signal.digest()),
                static_cast<unsigned long long>(mono.bands.digest()),
                static_cast<unsigned long long>(mono.floored.digest()));
    std::printf("band proc  %ld  signal %016llx  bands %016llx  floored %016llx\n", scenarios / 10,
                static_cast<unsigned long long>(band_processor.signal.digest()),
                static_cast<unsigned long long>(band_processor.bands.digest()),
                static_cast<unsigned long long>(band_processor.floored.digest()));
    return 0;
}
