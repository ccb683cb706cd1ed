/*
 * Drives ResidualStage with tones, noise and bursts and compares its output bit for bit, or within
 * a tolerance, against the memoryless saturate() of its cells or a second stage. Each channel owns
 * two filter states, s1 and s2, that step() carries from sample to sample, so the samples of a
 * channel must arrive in order and a test wanting a clean start builds a new stage. The
 * ResidualTopology tests run once per entry of kTopologies. The plain tests after them pin down
 * the cutoff clamp, the cell thresholds and the one-pole filter on its own.
 */
#include "sorn/dsp/residual_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp_helpers.h"
#include "support/seeded.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::bits;

constexpr double kFs = 48000.0;
// Threshold plus width puts the first cell's ceiling at 0.9. The tones below peak at 1.6 or more
// and leave a clear excess, while a sample of 0.5 must pass untouched.
constexpr double kT = 0.8;
constexpr double kWidth = 0.1;

ResidualStage make_stage(Topology topology, double cutoff = 150.0, double cutoff2 = 600.0,
                         std::size_t channels = 1) {
    ResidualStage stage(kFs, channels, ResidualSettings{cutoff, cutoff2, 1.4, topology});
    stage.set_cells(kT, kWidth, Law::Tanh, 1.4);
    return stage;
}

// The name becomes the suffix of the gtest name, so it may hold letters, digits and underscores.
// The array is indexed by the enumerator's code and needs one entry for each, in that order.
std::string topology_name(const ::testing::TestParamInfo<Topology>& tp) {
    const char* names[] = {"single", "series", "cascade"};
    return names[test::code(tp.param)];
}

class ResidualTopology : public ::testing::TestWithParam<Topology> {};

TEST_P(ResidualTopology, under_threshold_passes_and_states_stay_zero) {
    // Stepping channel 1 of a two-channel stage also covers a channel index other than 0.
    ResidualStage stage = make_stage(GetParam(), 150.0, 600.0, 2);
    std::vector<double> x = test::noise(20000, 21, kT);
    // Noise is unlikely to hit the threshold exactly, so both end points are added by hand: at
    // ±0.8 the excess is still zero.
    x.push_back(kT);
    x.push_back(-kT);
    for (double v : x) {
        ASSERT_EQ(bits(stage.step(1, v)), bits(v));
    }
    EXPECT_EQ(stage.filters(1).s1, 0.0);
    EXPECT_EQ(stage.filters(1).s2, 0.0);
}

// Excess far below the cutoff is taken off almost whole (the output comes
// close to cell 0's); excess far above it passes (the output comes close to
// the input, or to the instantaneous top cell in "Cascade").
TEST_P(ResidualTopology, bass_is_limited_and_treble_passes) {
    const Topology topology = GetParam();
    for (double freq : {8.0, 12000.0}) {
        // 8 Hz lies about 19 times below the first cutoff and 12 kHz 40 times above the second, so
        // both tones are well clear of the transition.
        ResidualStage stage = make_stage(topology, 150.0, 300.0);
        const std::vector<double> x = test::sine(freq, kFs, 1.6, 48000);
        double excess = 0.0;
        double error = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double y = stage.step(0, x[n]);
            const double m0 = saturate(stage.cells()[0], x[n]);
            const double reference =
                freq < 100.0
                    ? m0
                    : (topology == Topology::Cascade ? saturate(stage.cells()[2], x[n]) : x[n]);
            // The first half second lets the filters settle. The half that is measured holds four
            // periods of the 8 Hz tone.
            if (n > x.size() / 2) {
                // The peak excess scales the tolerance: at x = 1.6 the first cell gives about 0.9,
                // so the excess is 0.7 and the output may miss its reference by 0.07.
                excess = std::max(excess, std::fabs(x[n] - m0));
                error = std::max(error, std::fabs(y - reference));
            }
        }
        // The excess of a clipped tone is a train of short pulses; even far
        // below the cutoff the one-pole rounds them a little.
        EXPECT_LT(error, 0.1 * excess) << "freq " << freq;
    }
}

TEST_P(ResidualTopology, states_snap_to_exact_zero_after_a_burst) {
    ResidualStage stage = make_stage(GetParam());
    const std::vector<double> x = test::burst(80.0, kFs, 2.0, 100, 4800, 96000);
    // The value x.size() means "not at rest yet". The first rest index replaces it, and an
    // unchanged value fails the check after the loop.
    std::size_t rest = x.size();
    for (std::size_t n = 0; n < x.size(); ++n) {
        stage.step(0, x[n]);
        const ChannelFilters& f = stage.filters(0);
        // The burst starts at sample 100 and lasts 4800, so zeros are trusted as rest after sample
        // 4900. Earlier ones may come from states not charged yet.
        if (rest == x.size() && n > 4900 && f.s1 == 0.0 && f.s2 == 0.0) {
            rest = n;
        }
        if (rest < n) {
            // Once at rest in silence the states must stay there. Comparing with exact zero,
            // without a tolerance, also rejects a denormal leftover.
            ASSERT_EQ(f.s1, 0.0);
            ASSERT_EQ(f.s2, 0.0);
        }
    }
    EXPECT_LT(rest, x.size());
    EXPECT_EQ(stage.step(0, 0.5), 0.5);
}

TEST_P(ResidualTopology, topology_change_clears_and_cutoff_change_keeps_the_states) {
    const Topology topology = GetParam();
    ResidualStage stage = make_stage(topology);
    for (double v : test::sine(60.0, kFs, 2.0, 2000)) {
        stage.step(0, v);
    }
    // Taken by value, since update() changes the filters and the old states are needed for
    // comparison.
    const ChannelFilters before = stage.filters(0);
    // With a state of zero, the check that update() keeps it would prove nothing.
    ASSERT_NE(before.s1, 0.0);
    stage.update(ResidualSettings{400.0, 900.0, 2.0, topology});
    EXPECT_EQ(stage.filters(0).s1, before.s1);
    EXPECT_EQ(stage.filters(0).s2, before.s2);
    // A changed coefficient shows that the new cutoff arrived while the states stayed.
    EXPECT_NE(stage.filters(0).g1, before.g1);

    // The other settings repeat the previous update, so the topology alone causes the clearing.
    // Code 2 wraps to index 0, which keeps the index in range and different from the current code.
    stage.update(
        ResidualSettings{400.0, 900.0, 2.0, test::kTopologies[(test::code(topology) + 1) % 3]});
    EXPECT_EQ(stage.filters(0).s1, 0.0);
    EXPECT_EQ(stage.filters(0).s2, 0.0);
}

// The stereo paths run both channels in SSE2 lanes and hold a "resting"
// flag of their own; stepped by frame, by block or one channel at a time in
// any mix, a stage must give the samples and states of a stage stepped one
// channel at a time. Loud, with channels that rest while the other rides,
// non-finite samples, cutoff and step changes, and resets between blocks.
TEST_P(ResidualTopology, stereo_lanes_match_one_channel_at_a_time) {
    const Topology topology = GetParam();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const double fs : {44100.0, 48000.0, 96000.0}) {
        // The seed differs for each rate and topology, such as 44102 for 44100 Hz and code 2, and
        // makes a failure repeatable.
        test::Seeded r(static_cast<std::uint64_t>(fs) + test::code(topology));
        const ResidualSettings start{150.0, 600.0, 1.4, topology};
        // Both stages must get the same resets, settings and step ratios at the same frame, or
        // their states part for reasons unrelated to the lanes.
        ResidualStage lanes(fs, 2, start);
        ResidualStage reference(fs, 2, start);
        const std::size_t frames = 60000;
        std::vector<double> x = test::interleave(test::music_mix(frames, fs, 3, 2.5),
                                                 test::burst(90.0, fs, 4.0, 500, 3000, frames));
        for (std::size_t n = 20000; n < 30000; ++n) {
            x[2 * n] = 0.0;  // the left channel rests while the right rides
        }
        std::fill(x.begin() + 2 * 45000, x.end(), 0.0);  // then both settle
        // The odd values land in the first 40000 frames, on either channel, so the silent tail
        // from frame 45000 stays silent.
        for (const double odd : {kNaN, kInf, -kInf, 1e300, -0.0, 5e-324}) {
            x[2 * r.below(40000) + r.below(2)] = odd;
        }
        for (std::size_t at = 0; at < frames;) {
            switch (r.below(8)) {
                case 0:
                    lanes.reset();
                    reference.reset();
                    break;
                case 1: {
                    // The second cutoff may fall below the first, so the clamp between them is
                    // exercised while the filters run.
                    const ResidualSettings s{100.0 + 900.0 * r.unit(), 2000.0 * r.unit(), 1.4,
                                             topology};
                    lanes.update(s);
                    reference.update(s);
                    break;
                }
                default: break;
            }
            const double step_ratio = 1.0 + r.unit();
            lanes.set_cells(kT, kWidth, Law::Tanh, step_ratio);
            reference.set_cells(kT, kWidth, Law::Tanh, step_ratio);
            // About a third of the blocks are 0 to 3 frames long, the others up to 899, and min()
            // cuts the last one at the end of the signal.
            const std::size_t n =
                std::min(frames - at, r.below(3) == 0 ? r.below(4) : r.below(900));
            double* const block = x.data() + 2 * at;
            // The reference works on a copy because the lanes overwrite the block in place.
            std::vector<double> want(block, block + 2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                want[2 * i] = reference.step(0, want[2 * i]);
                want[2 * i + 1] = reference.step(1, want[2 * i + 1]);
            }
            switch (r.below(3)) {
                case 0: lanes.step_pairs(block, n); break;
                case 1:
                    for (std::size_t i = 0; i < n; ++i) {
                        lanes.step_pair(block + 2 * i);
                    }
                    break;
                default:
                    // Index i % 2 is the channel of an interleaved sample. These single steps
                    // change states that the stereo paths must pick up correctly in a later block.
                    for (std::size_t i = 0; i < 2 * n; ++i) {
                        block[i] = lanes.step(i % 2, block[i]);
                    }
                    break;
            }
            for (std::size_t i = 0; i < 2 * n; ++i) {
                // The bit comparison tells -0.0 from 0.0, and NaNs match whatever their payload.
                ASSERT_TRUE(bits(block[i]) == bits(want[i]) ||
                            (std::isnan(block[i]) && std::isnan(want[i])))
                    << fs << " Hz, frame " << at + i / 2 << ": " << block[i] << " vs " << want[i];
            }
            // A state's zero may differ in sign, which no output can show.
            for (std::size_t c = 0; c < 2; ++c) {
                // A NaN never equals itself, so this also demands that non-finite input leaves no
                // NaN in a state.
                ASSERT_EQ(lanes.filters(c).s1, reference.filters(c).s1) << fs << " Hz, " << at;
                ASSERT_EQ(lanes.filters(c).s2, reference.filters(c).s2) << fs << " Hz, " << at;
            }
            // An empty block still moves on by one frame, which neither stage gets to see.
            at += std::max<std::size_t>(n, 1);
        }
        // The silent tail brings every state to rest.
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(lanes.filters(c).s1, 0.0);
            EXPECT_EQ(lanes.filters(c).s2, 0.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Topologies, ResidualTopology, ::testing::ValuesIn(test::kTopologies),
                         topology_name);

TEST(ResidualStage, cutoffs_follow_the_topology_and_the_clamp) {
    struct Case {
        double cutoff;
        double cutoff2;
        Topology topology;
        double fc1;
        double fc2;
    };
    // The last two columns are the cutoffs in effect. 30000 and 40000 both come down to 0.249 ·
    // 48000 = 11952 Hz, while 0 and -5 are raised to 1 Hz.
    const Case cases[] = {
        {.cutoff = 150.0,
         .cutoff2 = 600.0,
         .topology = Topology::Cascade,
         .fc1 = 150.0,
         .fc2 = 600.0},
        // The second slice never below the first.
        {.cutoff = 600.0,
         .cutoff2 = 150.0,
         .topology = Topology::Cascade,
         .fc1 = 600.0,
         .fc2 = 600.0},
        // "Series": both at Cutoff.
        {.cutoff = 150.0,
         .cutoff2 = 600.0,
         .topology = Topology::Series,
         .fc1 = 150.0,
         .fc2 = 150.0},
        {.cutoff = 30000.0,
         .cutoff2 = 40000.0,
         .topology = Topology::Cascade,
         .fc1 = 0.249 * kFs,
         .fc2 = 0.249 * kFs},
        {.cutoff = 0.0, .cutoff2 = -5.0, .topology = Topology::Single, .fc1 = 1.0, .fc2 = 1.0},
    };
    for (const Case& c : cases) {
        const ResidualStage stage(kFs, 1, ResidualSettings{c.cutoff, c.cutoff2, 1.0, c.topology});
        EXPECT_EQ(stage.cutoff1(), c.fc1);
        EXPECT_EQ(stage.cutoff2(), c.fc2);
        EXPECT_EQ(stage.filters(0).g1, one_pole_coefficient(kFs, c.fc1));
        EXPECT_EQ(stage.filters(0).g2, one_pole_coefficient(kFs, c.fc2));
    }
}

TEST(ResidualStage, zero_step_still_gives_three_rising_thresholds) {
    ResidualStage stage(kFs, 1, ResidualSettings{});
    // A ratio of 1 would give three equal thresholds, so it is raised to 1.0001: 0.8, 0.80008 and
    // 0.800160008.
    stage.set_cells(kT, kWidth, Law::SoftKnee, 1.0);
    EXPECT_EQ(stage.cells()[0].threshold, kT);
    EXPECT_EQ(stage.cells()[1].threshold, kT * 1.0001);
    // The brackets matter: floating-point products depend on their grouping, and this comparison
    // is exact.
    EXPECT_EQ(stage.cells()[2].threshold, kT * (1.0001 * 1.0001));
    EXPECT_LT(stage.cells()[1].threshold, stage.cells()[2].threshold);
    for (const SaturatorCell& c : stage.cells()) {
        EXPECT_TRUE(c.is_symmetric());
        EXPECT_EQ(c.width, kWidth);
        EXPECT_EQ(c.law, Law::SoftKnee);
    }
}

TEST(OnePoleLowpass, measured_corner_and_monotonic_fall) {
    for (double fc : {150.0, 1000.0}) {
        const double g = one_pole_coefficient(kFs, fc);
        double s = 0.0;
        // At its corner a one-pole passes √0.5, about 0.707 or -3 dB. The lambda holds s by
        // reference, so the filter keeps its memory between samples.
        EXPECT_NEAR(
            std::abs(test::response([&](double x) { return one_pole_lowpass(g, s, x); }, fc, kFs)),
            std::sqrt(0.5), 2e-3);
        // Above the gain of a one-pole lowpass, so the first frequency always passes the
        // comparison.
        double previous = 2.0;
        for (double f = fc / 16.0; f < 20000.0; f *= 2.0) {
            // Each frequency starts from a cleared filter, so the tail of the last tone does not
            // reach the measurement.
            s = 0.0;
            const double m = std::abs(
                test::response([&](double x) { return one_pole_lowpass(g, s, x); }, f, kFs));
            EXPECT_LT(m, previous);
            previous = m;
        }
    }
}

}  // namespace
}  // namespace sorn::dsp
