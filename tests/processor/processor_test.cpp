// The processor around the chain: pass-through before activation, the drive
// fade-in, output glide, Listen, the bypass crossfade, channel rules, block
// size independence and the settings snapshot.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "processor_rig.h"
#include "support/signals.h"

namespace sorn::plugin::test {
namespace {

// Drives whole processors through the rig and compares their output with the input, with a closed
// formula or with a second rig treated slightly differently. Parameters set before initialize()
// are in force from the first sample, while those changed afterwards glide or crossfade. Many
// tests therefore first run 2000 samples, which takes them past the 960-sample fade-in at 48 kHz.
// Where the arithmetic must match exactly the checks are on bits or equality, and tolerances are
// kept for values recovered from float output.
constexpr std::size_t kFs = 48000;

// Music whose peaks sit 4 dB over the default threshold.
Channels loud_music(std::size_t frames) {
    const double peak = std::pow(10.0, (-1.5 + 4.0) / 20.0);
    return {to_float(sorn::test::music_mix(frames, kFs, 1, peak)),
            to_float(sorn::test::music_mix(frames, kFs, 2, peak))};
}

// Rises from 0 to 1 with zero slope at both ends: 0.25 gives 2.5 * 0.0625 = 0.15625, and 0.5 gives
// 0.5.
double smoothstep(double m) {
    return (3.0 - 2.0 * m) * m * m;
}

// Comparing bytes tells -0.0 from 0.0, which == on floats does not. The sizes are compared first
// because memcmp reads a.size() floats from both.
bool bit_identical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Processor, passes_audio_untouched_before_the_first_initialize) {
    ProcessorRig rig;
    const Channels in = loud_music(1000);
    EXPECT_EQ(rig.run(in, 256), in);
    EXPECT_FALSE(rig.processor.has_chain());
}

TEST(Processor, refuses_a_sample_rate_that_is_not_positive_and_finite) {
    ProcessorRig rig;
    // NaN needs its own case, since it fails every ordered comparison and could slip through a
    // test written as fs <= 0.
    for (float bad : {0.0f, -48000.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_FALSE(rig.initialize(bad)) << bad;
        EXPECT_FALSE(rig.processor.has_chain());
    }
    // The refused rates must leave the exchange at the 48 kHz it had before. The 44.1 kHz that
    // follows shows that an accepted rate does get through.
    EXPECT_EQ(rig.processor.exchange()->sample_rate(), 48000.0f);
    EXPECT_TRUE(rig.initialize(44100.0f));
    EXPECT_EQ(rig.processor.exchange()->sample_rate(), 44100.0f);
}

TEST(Processor, bypassed_since_activation_is_bit_identical_from_the_first_sample) {
    ProcessorRig rig;
    // Set before initialize(), so the mix starts fully dry and there is no crossfade to wait for.
    // The 12 dB of drive would make even a small share of the processed signal show.
    rig.params->bypass.set_value(true);
    rig.params->drive.set_plain(12.0f);
    ASSERT_TRUE(rig.initialize());
    const Channels in = loud_music(4800);
    const Channels out = rig.run(in, 512);
    EXPECT_TRUE(bit_identical(out[0], in[0]));
    EXPECT_TRUE(bit_identical(out[1], in[1]));
}

// Below the threshold the chain is transparent, so with the drive at 0 dB the
// output is exactly g * x and the bypass weight can be read back sample by
// sample from a constant input.
class BypassCrossfade : public ::testing::Test {
protected:
    // 0.25 is exact in binary, so the float input and the double arithmetic on it agree without
    // rounding.
    static constexpr float x = 0.25f;
    void SetUp() override {
        rig.params->output.set_plain(-6.0f);
        ASSERT_TRUE(rig.initialize());
        rig.run({constant(x, 2000), constant(x, 2000)}, 512);  // fade-in over
        y = std::pow(10.0, -6.0 / 20.0) * static_cast<double>(x);
        // The output must already equal the steady processed value y, because weights() takes y as
        // its zero point.
        const Channels settled = rig.run({constant(x, 16), constant(x, 16)}, 16);
        ASSERT_EQ(settled[0][15], static_cast<float>(y));
    }
    // The bypass weight each output sample implies.
    std::vector<double> weights(const std::vector<float>& out) const {
        std::vector<double> w;
        w.reserve(out.size());
        for (float v : out) {
            // Solves v = y + w * (x - y) for w. With y about 0.1253 and x = 0.25, an output of
            // 0.1876 means a weight of about 0.5.
            w.push_back((static_cast<double>(v) - y) / (static_cast<double>(x) - y));
        }
        return w;
    }
    ProcessorRig rig;
    double y = 0.0;
};

TEST_F(BypassCrossfade, moves_to_the_dry_input_along_a_smoothstep_in_20_ms) {
    rig.params->bypass.set_value(true);
    const Channels out = rig.run({constant(x, 1200), constant(x, 1200)}, 100);
    const auto w = weights(out[0]);
    // The mix steps before it is applied, so sample j has made j + 1 of 960 steps: j = 479 is half
    // way. Sample 959 is left out because it already equals the input.
    for (std::size_t j = 0; j < 959; ++j) {
        ASSERT_NEAR(w[j], smoothstep(static_cast<double>(j + 1) / 960.0), 2e-6) << j;
        ASSERT_NE(out[0][j], x) << j;
    }
    // From the 960th sample on, the untouched input itself.
    for (std::size_t j = 959; j < 1200; ++j) {
        ASSERT_EQ(out[0][j], x) << j;
        ASSERT_EQ(out[1][j], x) << j;
    }
    EXPECT_EQ(rig.processor.bypass_mix(), 1.0);
}

TEST_F(BypassCrossfade, switching_back_mid_way_reverses_from_the_current_point) {
    rig.params->bypass.set_value(true);
    // 480 of the 960 steps stop the rise at its middle, where the weight is 0.5.
    const auto up = weights(rig.run({constant(x, 480), constant(x, 480)}, 480)[0]);
    rig.params->bypass.set_value(false);
    const Channels out = rig.run({constant(x, 600), constant(x, 600)}, 600);
    const auto down = weights(out[0]);
    EXPECT_NEAR(up.back(), 0.5, 1e-5);
    // The first step down starts where the rise stopped, with no jump.
    EXPECT_NEAR(down[0], smoothstep(479.0 / 960.0), 2e-6);
    // Sample j has come down j + 1 steps from 480. Step 480, at j = 479, reaches zero, and from
    // there the output is the processed signal exactly.
    for (std::size_t j = 0; j < 479; ++j) {
        ASSERT_NEAR(down[j], smoothstep((479.0 - static_cast<double>(j)) / 960.0), 2e-6) << j;
    }
    for (std::size_t j = 479; j < 600; ++j) {
        ASSERT_EQ(out[0][j], static_cast<float>(y)) << j;
    }
}

TEST(Processor, listen_removed_gives_exact_zeros_while_nothing_exceeds_the_threshold) {
    ProcessorRig rig;
    rig.params->listen.set_index(static_cast<std::uint32_t>(ListenSource::Removed));
    rig.params->drive.set_plain(3.0f);  // still under the threshold
    ASSERT_TRUE(rig.initialize());
    const double peak = 0.5;
    // The peak of 0.5 with 3 dB of drive is about 0.71, still under the threshold of -1.5 dB,
    // about 0.84.
    const Channels in{to_float(sorn::test::music_mix(9600, kFs, 3, peak)),
                      to_float(sorn::test::music_mix(9600, kFs, 4, peak))};
    const Channels out = rig.run(in, 512);
    for (const auto& channel : out) {
        for (float v : channel) {
            ASSERT_EQ(v, 0.0f);
        }
    }
    // Over the threshold something is removed.
    const Channels loud = rig.run(loud_music(9600), 512);
    // Shows that the zeros above came from nothing being removed and not from a muted output.
    EXPECT_GT(*std::max_element(loud[0].begin(), loud[0].end()), 0.01f);
}

TEST(Processor, the_first_sample_after_initialize_or_reset_is_at_unity_overall_gain) {
    ProcessorRig rig;
    rig.params->drive.set_plain(6.0f);
    ASSERT_TRUE(rig.initialize());
    constexpr double x = 0.125;  // 6 dB of drive keeps it under the threshold
    const double g = std::pow(10.0, -2.0 / 20.0);
    auto check = [&](const char* when) {
        const Channels out = rig.run({constant(0.125f, 1500), constant(0.125f, 1500)}, 1500);
        SCOPED_TRACE(when);
        // The ramp starts at +2 dB of drive, which cancels the default output gain of -2 dB, so
        // the first sample leaves as it came in.
        EXPECT_NEAR(out[0][0], x, 1e-7);
        // The set drive is reached after 20 ms of samples.
        EXPECT_EQ(out[0][1499], static_cast<float>(g * (std::pow(10.0, 6.0 / 20.0) * x)));
        // On the way, the drive in dB follows a smoothstep from the value that
        // cancels the output gain (+2 dB) to the set +6 dB.
        for (std::size_t i : {1u, 240u, 480u, 720u, 959u}) {
            // Sample 0 is taken at ramp position 0, so sample i is at i / 960. At i = 480 the
            // drive is 2 + 0.5 * 4 = 4 dB and the overall gain 2 dB.
            const double r = static_cast<double>(i) / 960.0;
            const double drive_db = 2.0 + smoothstep(r) * (6.0 - 2.0);
            const double overall_db = 20.0 * std::log10(static_cast<double>(out[0][i]) / x);
            EXPECT_NEAR(overall_db, drive_db - 2.0, 1e-5) << i;
        }
        EXPECT_EQ(rig.processor.ramp_position(), 1.0);
    };
    check("after initialize");
    // reset() must restart the fade-in, so the same check has to hold a second time on the same
    // rig.
    rig.processor.reset();
    EXPECT_EQ(rig.processor.ramp_position(), 0.0);
    check("after reset");
}

TEST(Processor, output_and_follow_buffer_glide_one_pole_without_jumps) {
    ProcessorRig rig;
    ASSERT_TRUE(rig.initialize());
    // Silence is enough here, as the test reads the gain from the processor and not from the
    // audio.
    rig.run({constant(0.0f, 2000), constant(0.0f, 2000)}, 512);
    const double from = std::pow(10.0, -2.0 / 20.0);
    EXPECT_EQ(rig.processor.output_gain(), from);

    // The changes build on one another: each starts from the gain where the one before settled.
    // With following on, the target is minus the buffer in dB and the Output setting of -8 dB no
    // longer counts.
    struct Change {
        const char* what;
        void (*apply)(ParameterSet&);
        double target;
    };
    const Change changes[] = {
        {"Output to -8 dB", [](ParameterSet& p) { p.output.set_plain(-8.0f); },
         std::pow(10.0, -8.0 / 20.0)},
        {"Follow buffer on", [](ParameterSet& p) { p.out_follow.set_value(true); },
         std::pow(10.0, -1.0 / 20.0)},
        {"Buffer to 0.5 dB while following", [](ParameterSet& p) { p.buffer.set_plain(0.5f); },
         std::pow(10.0, -0.5 / 20.0)},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const double start = rig.processor.output_gain();
        change.apply(*rig.params);
        // One-pole step for a time constant of 960 samples, 20 ms at 48 kHz: about 0.00104 of the
        // remaining distance per sample.
        const double coef = 1.0 - std::exp(-1.0 / 960.0);
        rig.run({constant(0.0f, 1), constant(0.0f, 1)}, 1);
        EXPECT_NEAR(rig.processor.output_gain(), start + (change.target - start) * coef, 1e-12);
        // With the single sample before it, this makes 960 samples, one time constant.
        rig.run({constant(0.0f, 959), constant(0.0f, 959)}, 959);
        // One time constant: 1/e of the way left.
        EXPECT_NEAR((rig.processor.output_gain() - change.target) / (start - change.target),
                    std::exp(-1.0), 1e-3);
        // Fifty more time constants leave a remainder far below the 1e-12 allowed.
        rig.run({constant(0.0f, 48000), constant(0.0f, 48000)}, 4096);
        EXPECT_NEAR(rig.processor.output_gain(), change.target, 1e-12);
    }

    // While following, a rising "Buffer" lifts the chain's ceiling at once, so
    // the falling gain that compensates it is taken at once too, on either path.
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "settled" : "drive gliding");
        // Buffer goes from 0.5 to 4 and then to 6 dB, so both passes are rises. A rise lowers the
        // output gain, which must land on its target within one sample instead of gliding.
        const double buffer = settled ? 4.0 : 6.0;
        rig.params->buffer.set_plain(static_cast<float>(buffer));
        if (!settled) {
            // Changing the drive sets it gliding, so this block does not run with settled drive.
            rig.params->drive.set_plain(3.0f);
        }
        rig.run({constant(0.0f, 1), constant(0.0f, 1)}, 1);
        EXPECT_EQ(rig.processor.output_gain(), std::pow(10.0, -buffer / 20.0));
    }
}

// A settled glide must be its target to the last bit, or a host's export
// differs from a render in rare samples long after a change. It lands once
// the one-pole is within 1e-6 of the target (the envelope gain's tolerance
// at unity), not before, and from then on sounds as an instance that was
// set there all along.
TEST(Processor, output_glide_lands_exactly_on_its_target) {
    struct Change {
        const char* what;
        void (*apply)(ParameterSet&);
        double target;
    };
    const Change changes[] = {
        {"Output -2 to 0 dB", [](ParameterSet& p) { p.output.set_plain(0.0f); }, 1.0},
        {"Output -2 to -24 dB", [](ParameterSet& p) { p.output.set_plain(-24.0f); },
         std::pow(10.0, -24.0 / 20.0)},
        {"Follow buffer on at 0.5 dB",
         [](ParameterSet& p) {
             p.buffer.set_plain(0.5f);
             p.out_follow.set_value(true);
         },
         std::pow(10.0, -0.5 / 20.0)},
    };
    const double coef = 1.0 - std::exp(-1.0 / 960.0);
    for (const bool settled_loop : {true, false}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (settled_loop ? ", settled loop" : ""));
            ProcessorRig gliding;
            gliding.processor.use_settled_loop(settled_loop);
            ASSERT_TRUE(gliding.initialize());
            gliding.run({constant(0.0f, 2000), constant(0.0f, 2000)}, 512);
            const double from = gliding.processor.output_gain();
            change.apply(*gliding.params);

            // Sample by sample until it lands.
            std::size_t landed = 0;
            while (gliding.processor.output_gain() != change.target && landed < 100000) {
                gliding.run({constant(0.0f, 1), constant(0.0f, 1)}, 1);
                ++landed;
            }
            ASSERT_EQ(gliding.processor.output_gain(), change.target);
            // The first step at which (1 - coef)^k of the distance is left
            // under 1e-6 of the target, give or take the rounding of a step.
            const double expected =
                std::ceil(std::log(1e-6 * change.target / std::fabs(change.target - from)) /
                          std::log(1.0 - coef));
            EXPECT_NEAR(static_cast<double>(landed), expected, 1.0);

            // From there on, the same bits as an instance set there from the start.
            ProcessorRig set;
            set.processor.use_settled_loop(settled_loop);
            change.apply(*set.params);
            ASSERT_TRUE(set.initialize());
            set.run({constant(0.0f, 2000 + landed), constant(0.0f, 2000 + landed)}, 512);
            const Channels music = loud_music(20000);
            const Channels a = gliding.run(music, 512);
            const Channels b = set.run(music, 512);
            EXPECT_TRUE(bit_identical(a[0], b[0]) && bit_identical(a[1], b[1]));
            EXPECT_EQ(gliding.processor.output_gain(), change.target);
        }
    }
}

TEST(Processor, only_chain_parameters_cause_a_chain_update_and_once_per_change) {
    ProcessorRig rig;
    ASSERT_TRUE(rig.initialize());
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i) {
            rig.run(loud_music(64), 64);
        }
    };
    blocks(3);
    rig.params->drive.set_plain(9.0f);
    blocks(2);
    rig.params->output.set_plain(-10.0f);
    blocks(2);
    rig.params->listen.set_index(1);
    blocks(2);
    rig.params->bypass.set_value(true);
    blocks(2);
    rig.params->out_follow.set_value(true);
    blocks(2);
    // Drive, output, Listen, bypass and follow act around the chain, so none of the changes so far
    // may count as a chain update.
    EXPECT_EQ(rig.processor.settings_updates(), 0u);

    rig.params->threshold.set_plain(-6.0f);
    // Three blocks after one change must still give one update, not one per block.
    blocks(3);
    EXPECT_EQ(rig.processor.settings_updates(), 1u);
    rig.params->cutoff1.set_plain(300.0f);
    rig.params->law.set_index(2);  // two changes before one block: one update
    blocks(3);
    EXPECT_EQ(rig.processor.settings_updates(), 2u);
}

TEST(Processor, a_mono_layout_limits_one_channel_like_either_side_of_a_linked_stereo_pair) {
    const Channels stereo_in = loud_music(4800);
    ProcessorRig mono;
    ProcessorRig stereo;
    mono.params->drive.set_plain(6.0f);
    stereo.params->drive.set_plain(6.0f);
    ASSERT_TRUE(mono.initialize(48000.0f, kMonoLayout));
    ASSERT_TRUE(stereo.initialize());
    EXPECT_EQ(mono.processor.chain_channels(), 1u);
    EXPECT_EQ(stereo.processor.chain_channels(), 2u);
    const Channels mono_out = mono.run({stereo_in[0]}, 512);
    // Both sides carry the same signal, so the linked pair sees the level that the mono chain
    // sees, and the results can match to the bit.
    const Channels stereo_out = stereo.run({stereo_in[0], stereo_in[0]}, 512);
    EXPECT_TRUE(bit_identical(mono_out[0], stereo_out[0]));
    // Guards against the match above coming from two processors that merely passed the audio
    // through.
    EXPECT_FALSE(bit_identical(mono_out[0], stereo_in[0]));
}

TEST(Processor, mismatched_channel_counts_read_silence_and_leave_extra_channels_alone) {
    const Channels in = loud_music(4800);
    // Stereo chain, one-channel buffer: the second chain channel hears silence.
    ProcessorRig narrow;
    ProcessorRig reference;
    ASSERT_TRUE(narrow.initialize());
    ASSERT_TRUE(reference.initialize());
    const Channels one = narrow.run({in[0]}, 512);
    // The reference gets as real zeros what the narrow buffer leaves out, so equal output shows
    // that the absent channel was read as silence.
    const Channels with_silence = reference.run({in[0], constant(0.0f, 4800)}, 512);
    EXPECT_TRUE(bit_identical(one[0], with_silence[0]));

    // Mono chain, stereo buffer: the second buffer channel is not touched.
    ProcessorRig mono;
    ASSERT_TRUE(mono.initialize(48000.0f, kMonoLayout));
    const Channels out = mono.run(in, 512);
    EXPECT_TRUE(bit_identical(out[1], in[1]));
    EXPECT_FALSE(bit_identical(out[0], in[0]));

    // No channels at all: nothing to write, nothing breaks.
    framework::AudioBuffer empty{nullptr, 0, 256};
    // With zero channels the pointer array is null, so process() must not read from it although
    // the block claims 256 samples.
    EXPECT_EQ(mono.processor.process(empty), framework::ProcessStatus::Normal);
}

TEST(Processor, a_block_of_zero_samples_returns_at_once) {
    ProcessorRig rig;
    ProcessorRig reference;
    ASSERT_TRUE(rig.initialize());
    ASSERT_TRUE(reference.initialize());
    const Channels in = loud_music(2048);
    // 300 samples stop inside the 960-sample fade-in. The ramp is still moving there, so any step
    // taken by the empty block would show.
    Channels a =
        rig.run({{in[0].begin(), in[0].begin() + 300}, {in[1].begin(), in[1].begin() + 300}}, 300);
    const double ramp = rig.processor.ramp_position();
    std::vector<float*> pointers{a[0].data(), a[1].data()};
    framework::AudioBuffer zero{pointers.data(), 2, 0};
    EXPECT_EQ(rig.processor.process(zero), framework::ProcessStatus::Normal);
    EXPECT_EQ(rig.processor.ramp_position(), ramp);
    const Channels b =
        rig.run({{in[0].begin() + 300, in[0].end()}, {in[1].begin() + 300, in[1].end()}}, 1748);
    a[0].insert(a[0].end(), b[0].begin(), b[0].end());
    // 300 + 1748 samples with an empty block between them must equal 2048 samples in one go, so
    // the empty call left no trace in the sound.
    const Channels whole = reference.run(in, 2048);
    EXPECT_TRUE(bit_identical(a[0], whole[0]));
}

TEST(Processor, odd_block_sizes_give_the_output_of_one_long_block) {
    const Channels in = loud_music(3 * 4096 + 5);
    // A fresh rig per render, so no state carries over from one block size to the next. The open
    // editor keeps the meters accumulating while blocks are cut at odd places.
    auto render = [&](std::size_t block) {
        ProcessorRig rig;
        rig.params->drive.set_plain(8.0f);
        rig.params->detector.set_index(1);
        rig.params->editor_size()->set_open(true);
        EXPECT_TRUE(rig.initialize());
        return rig.run(in, block);
    };
    const Channels whole = render(in[0].size());
    // The input is 12293 samples long, so blocks of 4096 end in one of 5 samples, blocks of 43 in
    // one of 38 and blocks of 7 in one of 1.
    for (std::size_t block : {1u, 7u, 43u, 4096u}) {
        const Channels out = render(block);
        EXPECT_TRUE(bit_identical(out[0], whole[0])) << block;
        EXPECT_TRUE(bit_identical(out[1], whole[1])) << block;
    }
}

TEST(Processor, a_new_initialize_drops_the_old_chain_state) {
    const Channels in = loud_music(4800);
    ProcessorRig used;
    ProcessorRig fresh;
    // The used rig first runs loud music at 44.1 kHz, so it has both state and rate to lose when
    // it is initialized again at 48 kHz.
    ASSERT_TRUE(used.initialize(44100.0f));
    used.params->drive.set_plain(12.0f);
    fresh.params->drive.set_plain(12.0f);
    used.run(in, 512);
    ASSERT_TRUE(used.initialize());
    ASSERT_TRUE(fresh.initialize());
    // Any envelope, ramp or gain left from the first run would make the used rig differ from the
    // fresh one.
    EXPECT_EQ(used.run(in, 512), fresh.run(in, 512));
}

}  // namespace
}  // namespace sorn::plugin::test
