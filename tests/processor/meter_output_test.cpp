// Meter frames as the processor publishes them: their pace, what they hold,
// and nothing at all while the editor is closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "processor_rig.h"
#include "support/signals.h"

namespace sorn::plugin::test {
namespace {

// Runs known sample counts through a ProcessorRig and checks the meter frames that come out, the
// partial frame still accumulating and its sample counter. This helper empties the processor's
// exchange into a plain vector, so a second call returns just the frames finished since the first.
// Tests open or close the editor through the parameter set, run audio, then drain. The expected
// frames come from counting samples or from folding the same samples again in the test.
std::vector<MeterFrame> drain(ProcessorRig& rig) {
    FrameHistory history;
    EXPECT_TRUE(rig.processor.exchange()->drain_into(history));
    std::vector<MeterFrame> frames;
    for (std::size_t i = 0; i < history.size(); ++i) {
        frames.push_back(history[i]);
    }
    return frames;
}

Channels silence(std::size_t frames) {
    return {constant(0.0f, frames), constant(0.0f, frames)};
}

TEST(MeterOutput, one_frame_per_4_ms_of_samples_while_the_editor_is_open) {
    // 4 ms is 192 samples at 48 kHz and 176.4 at 44.1 kHz, which becomes 176.
    for (const auto& [fs, per_frame] : {std::pair{48000.0f, 192u}, std::pair{44100.0f, 176u}}) {
        SCOPED_TRACE(fs);
        ProcessorRig rig;
        rig.params->editor_size()->set_open(true);
        ASSERT_TRUE(rig.initialize(fs));
        EXPECT_EQ(rig.processor.meters().decimation(), per_frame);
        rig.run(silence(per_frame * 10 + 100), 7);
        EXPECT_EQ(drain(rig).size(), 10u);
        EXPECT_EQ(rig.processor.meters().counter(), 100u);
        // The counter stands at 100, so 192 - 101 = 91 more samples bring it to 191, one short of
        // a frame. The single sample after that completes it.
        rig.run(silence(per_frame - 101), 13);
        EXPECT_TRUE(drain(rig).empty());
        rig.run(silence(1), 1);
        EXPECT_EQ(drain(rig).size(), 1u);
    }
}

TEST(MeterOutput, a_closed_editor_accumulates_nothing_and_the_ring_keeps_its_frames) {
    ProcessorRig rig;
    auto& size = *rig.params->editor_size();
    ASSERT_TRUE(rig.initialize());
    rig.run(silence(48000), 512);
    EXPECT_EQ(rig.processor.meters().counter(), 0u);

    size.set_open(true);
    // 434 samples make two whole frames and leave 50 samples in the accumulator.
    rig.run(silence(2 * 192 + 50), 64);
    size.set_open(false);
    const MeterFrame partial = rig.processor.meters().accumulating();
    // Ten seconds with the editor closed must neither advance the partial frame nor clear it, and
    // must add nothing to the two frames waiting in the ring.
    rig.run(silence(10 * 48000), 4096);
    EXPECT_EQ(rig.processor.meters().counter(), 50u);
    EXPECT_EQ(rig.processor.meters().accumulating(), partial);
    // On opening, the first drain takes the frames left from before.
    size.set_open(true);
    EXPECT_EQ(drain(rig).size(), 2u);
}

TEST(MeterOutput, silent_input_with_the_envelope_off_gives_rest_frames) {
    ProcessorRig rig;
    rig.params->env_on.set_value(false);
    rig.params->editor_size()->set_open(true);
    ASSERT_TRUE(rig.initialize());
    rig.run(silence(192 * 3), 192);
    const auto frames = drain(rig);
    ASSERT_EQ(frames.size(), 3u);
    const float g = static_cast<float>(std::pow(10.0, -2.0 / 20.0));
    // At rest the fields are zero except for a 1 and, last, the output gain: -2 dB, about 0.794,
    // rounded to float as the frame stores it.
    const MeterFrame want{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, g};
    for (const auto& f : frames) {
        EXPECT_EQ(f, want);
    }
}

TEST(MeterOutput, frames_summarise_exactly_their_own_samples) {
    ProcessorRig rig;
    rig.params->drive.set_plain(0.0f);
    rig.params->output.set_plain(0.0f);
    rig.params->editor_size()->set_open(true);
    ASSERT_TRUE(rig.initialize());
    // 2.5 dB is 4 dB over the default threshold of -1.5 dB, so the chain has to limit.
    const double peak = std::pow(10.0, 2.5 / 20.0);
    const Channels in{to_float(sorn::test::music_mix(19200, 48000, 5, peak)),
                      to_float(sorn::test::music_mix(19200, 48000, 6, peak))};
    const Channels out = rig.run(in, 100);
    const auto frames = drain(rig);
    ASSERT_EQ(frames.size(), 100u);
    // Threshold plus the default buffer of 1 dB: -0.5 dB, about 0.944.
    const double ceiling = std::pow(10.0, (-1.5 + 1.0) / 20.0);
    bool limited = false;
    // With the output at 0 dB and the fade-in over (first five frames), the
    // drive is exactly 1: the input meter sees the input samples themselves
    // and the output meter the samples written.
    for (std::size_t k = 5; k < frames.size(); ++k) {
        // Both extremes start from the frame's first left sample, not from zero, so a frame that
        // stays on one side of zero is still summarised correctly. Frame 5 begins at sample 960,
        // where the 20 ms fade-in ends.
        float in_lo = in[0][k * 192], in_hi = in_lo, out_lo = out[0][k * 192], out_hi = out_lo;
        for (std::size_t i = k * 192; i < (k + 1) * 192; ++i) {
            for (std::size_t c = 0; c < 2; ++c) {
                in_lo = std::min(in_lo, in[c][i]);
                in_hi = std::max(in_hi, in[c][i]);
                out_lo = std::min(out_lo, out[c][i]);
                out_hi = std::max(out_hi, out[c][i]);
            }
        }
        const MeterFrame& f = frames[k];
        ASSERT_EQ(f.input_min, in_lo) << k;
        ASSERT_EQ(f.input_max, in_hi) << k;
        ASSERT_EQ(f.output_min, out_lo) << k;
        ASSERT_EQ(f.output_max, out_hi) << k;
        ASSERT_LE(std::max(f.output_max, -f.output_min), ceiling) << k;
        ASSERT_EQ(f.output_gain, 1.0f);
        ASSERT_GE(f.stage_peak, 0.0f);
        ASSERT_LE(f.gain_min, 1.0f);
        limited = limited || f.gain_min < 1.0f;
    }
    // Without one frame of reduced gain, the ceiling check above would prove little.
    EXPECT_TRUE(limited);
}

TEST(MeterOutput, initialize_restarts_the_accumulator_and_reset_keeps_it) {
    ProcessorRig rig;
    rig.params->editor_size()->set_open(true);
    ASSERT_TRUE(rig.initialize());
    rig.run({constant(0.5f, 100), constant(0.5f, 100)}, 100);
    const MeterFrame partial = rig.processor.meters().accumulating();
    // The partial frame must hold something, or the comparisons below would pass on an empty one.
    ASSERT_NE(partial, MeterFrame{});
    rig.processor.reset();
    EXPECT_EQ(rig.processor.meters().counter(), 100u);
    EXPECT_EQ(rig.processor.meters().accumulating(), partial);
    // A new rate brings a new frame length, 96000 * 0.004 = 384 samples, so the old partial frame
    // cannot be carried on.
    ASSERT_TRUE(rig.initialize(96000.0f));
    EXPECT_EQ(rig.processor.meters().counter(), 0u);
    EXPECT_EQ(rig.processor.meters().decimation(), 384u);
    EXPECT_EQ(rig.processor.meters().accumulating(), MeterFrame{});
}

}  // namespace
}  // namespace sorn::plugin::test
