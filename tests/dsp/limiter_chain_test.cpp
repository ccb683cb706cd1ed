/*
 * Runs the limiter chain frame by frame and checks its samples, readouts and stored state through
 * the public interface. Quiet input must pass bit for bit while the gain is exactly 1, and must do
 * so again once a loud passage has been released. Further tests drive the stages over the
 * threshold and then look at what a mode switch, a knob change, an envelope toggle or a reset
 * keeps or clears. The last ones check the ceiling at zero width and count heap allocations. Step
 * overwrites the frame it is given, so a test that compares input with output keeps its own copy.
 */
#include "sorn/dsp/limiter_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "dsp_helpers.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::bits;

constexpr double kFs = 48000.0;

// One configuration for the pass-through test. The defaults describe the plain saturator, so each
// case names just the fields it changes. It must stay an aggregate, and designated initializers
// must follow the order of the fields here.
struct PassCase {
    const char* name;
    Mode mode = Mode::Saturator;
    bool envelope_on = false;
    Detector detector = Detector::PeakHold;
    Law law = Law::Tanh;
    double asymmetry = 0.0;
    Topology topology = Topology::Single;
    double amplitude = 1.0;  // of the test signal, relative to the threshold
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PassCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainPassesUnderThreshold : public ::testing::TestWithParam<PassCase> {};

// Everything within ±threshold, including samples exactly at ±threshold,
// comes out bit for bit while the stages are at rest.
TEST_P(ChainPassesUnderThreshold, bit_identical_output) {
    const PassCase& p = GetParam();
    ChainSettings s = test::default_settings();
    s.mode = p.mode;
    s.envelope_on = p.envelope_on;
    s.envelope.detector = p.detector;
    s.law = p.law;
    s.asymmetry = p.asymmetry;
    s.residual.topology = p.topology;
    LimiterChain chain(kFs, 2, s);

    const double t = s.threshold;
    // The two channels get different seeds, so a mix-up of left and right would show as a
    // mismatch. Interleaving 24000 samples per channel gives 48000 values, with even indices on
    // the left.
    std::vector<double> in = test::interleave(test::noise(24000, 11, p.amplitude * t),
                                              test::noise(24000, 12, p.amplitude * t));
    // Plants the exact edge: index 100 is frame 50 left at +t, index 201 is frame 100 right at -t,
    // and index 5000 is frame 2500 left at the largest double below t. Cases with a smaller
    // amplitude skip this, as these peaks would undo their distance from the threshold.
    if (p.amplitude == 1.0) {
        in[100] = t;
        in[201] = -t;
        in[5000] = std::nextafter(t, 0.0);
    }
    std::vector<double> out = in;
    for (std::size_t n = 0; n < out.size(); n += 2) {
        const StepReadout r = chain.step(&out[n], 2);
        ASSERT_EQ(r.gain, 1.0) << "frame " << n / 2;
        // Bit patterns are stricter than ==, which would accept 0.0 in place of -0.0.
        ASSERT_EQ(bits(out[n]), bits(in[n])) << "frame " << n / 2;
        ASSERT_EQ(bits(out[n + 1]), bits(in[n + 1])) << "frame " << n / 2;
    }
}

// The name of each case becomes part of the test name, so it must be unique within the suite and
// use just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ChainPassesUnderThreshold,
    ::testing::Values(
        PassCase{.name = "saturator_envelope_off"},
        PassCase{.name = "saturator_asymmetric_smooth", .law = Law::Smooth, .asymmetry = 1.0},
        PassCase{.name = "saturator_peak_hold",
                 .envelope_on = true,
                 .law = Law::SoftKnee,
                 .asymmetry = 0.4},
        // The analytic envelope of noise rises above its sample peaks, so the
        // per-band cases stay well under the threshold.
        PassCase{.name = "saturator_per_band",
                 .envelope_on = true,
                 .detector = Detector::PerBand,
                 .law = Law::FirmKnee,
                 .amplitude = 0.3},
        PassCase{.name = "residual_single", .mode = Mode::Residual},
        PassCase{.name = "residual_series_peak_hold",
                 .mode = Mode::Residual,
                 .envelope_on = true,
                 .law = Law::SoftKnee,
                 .topology = Topology::Series},
        PassCase{.name = "residual_cascade_per_band",
                 .mode = Mode::Residual,
                 .envelope_on = true,
                 .detector = Detector::PerBand,
                 .law = Law::Smooth,
                 .topology = Topology::Cascade,
                 .amplitude = 0.3}),
    [](const auto& tp) { return std::string(tp.param.name); });

class ChainAfterReduction : public ::testing::TestWithParam<Mode> {};

// After a loud passage the gain snaps back to exactly 1 and the stage states
// to exactly 0; from then on quiet input passes bit for bit again.
TEST_P(ChainAfterReduction, returns_to_bit_identical_output) {
    ChainSettings s = test::default_settings();
    s.mode = GetParam();
    s.residual.topology = Topology::Cascade;
    LimiterChain chain(kFs, 2, s);

    const std::vector<double> loud =
        test::interleave(test::sine(80.0, kFs, 3.0, 9600), test::sine(3000.0, kFs, 2.0, 9600));
    std::vector<double> buf = loud;
    bool reduced = false;
    for (std::size_t n = 0; n < buf.size(); n += 2) {
        // The call to step has to stay on the left of ||. With the operands swapped,
        // short-circuiting would stop feeding the chain after the first reduced frame, and the
        // rest of the loud passage would never reach it.
        reduced = chain.step(&buf[n], 2).gain < 1.0 || reduced;
    }
    ASSERT_TRUE(reduced);

    // 240000 frames are 5 s at 48 kHz. Recovery may take up to 3 s, which leaves at least 2 s in
    // which every frame has to be exact.
    const std::vector<double> quiet = test::interleave(test::noise(240000, 5, 0.5 * s.threshold),
                                                       test::noise(240000, 6, 0.5 * s.threshold));
    std::vector<double> out = quiet;
    // The size stands for "not exact yet". If no frame ever becomes exact, it stays at 480000, and
    // half of that, 240000, fails the final limit of 144000 frames.
    std::size_t first_exact = out.size();
    for (std::size_t n = 0; n < out.size(); n += 2) {
        const StepReadout r = chain.step(&out[n], 2);
        const bool exact = bits(out[n]) == bits(quiet[n]) && bits(out[n + 1]) == bits(quiet[n + 1]);
        // The first frame with unity gain and exact samples latches the index. From the next frame
        // on a single deviation is fatal, so a chain that flickers between exact and inexact does
        // not pass.
        if (first_exact == out.size()) {
            if (r.gain == 1.0 && exact) {
                first_exact = n;
            }
        } else {
            ASSERT_EQ(r.gain, 1.0) << "frame " << n / 2;
            ASSERT_TRUE(exact) << "frame " << n / 2;
        }
    }
    // Release 150 ms: from a gain of about 0.3 it takes some 2 s to come
    // within 1e-6 of 1.
    EXPECT_LT(first_exact / 2, static_cast<std::size_t>(3.0 * kFs));
}

INSTANTIATE_TEST_SUITE_P(Modes, ChainAfterReduction, ::testing::ValuesIn(test::kModes),
                         [](const auto& tp) {
                             return tp.param == Mode::Saturator ? "saturator" : "residual";
                         });

TEST(LimiterChain, readout_with_envelope_off_is_unity_gain_and_stage_peak) {
    ChainSettings s = test::default_settings();
    s.envelope_on = false;
    LimiterChain chain(kFs, 2, s);
    double frame[2] = {0.5, -3.0};
    StepReadout r = chain.step(frame, 2);
    EXPECT_EQ(r.gain, 1.0);
    EXPECT_EQ(r.level, 0.0);
    EXPECT_EQ(r.low, 0.0);
    EXPECT_EQ(r.mid, 0.0);
    EXPECT_EQ(r.high, 0.0);
    // The peak is taken over magnitudes across the channels, so -3.0 wins over 0.5. It is read
    // before the saturator, whose output on the next line stays within threshold plus width.
    EXPECT_EQ(r.stage_peak, 3.0);
    EXPECT_LE(std::fabs(frame[1]), s.threshold + s.width);

    // A NaN channel does not replace the running maximum.
    double with_nan[2] = {std::numeric_limits<double>::quiet_NaN(), 0.25};
    EXPECT_EQ(chain.step(with_nan, 2).stage_peak, 0.25);
}

TEST(LimiterChain, stage_peak_is_taken_after_the_envelope_gain) {
    ChainSettings s = test::default_settings();
    // With no attack time the first sample already gets the full reduction, threshold / 2.0, so
    // one step is enough to tell a peak taken before the gain (2.0) from one taken after it.
    s.envelope.attack = 0.0;
    LimiterChain chain(kFs, 1, s);
    double frame[1] = {2.0};
    const StepReadout r = chain.step(frame, 1);
    EXPECT_DOUBLE_EQ(r.gain, s.threshold / 2.0);
    EXPECT_EQ(r.level, 2.0);
    EXPECT_EQ(r.stage_peak, r.gain * 2.0);
}

// Drive both stages' state away from rest: offsets through an asymmetric
// saturator, filter states through the residual stage.
void drive_over_threshold(LimiterChain& chain, std::size_t frames) {
    // A 100 Hz period is 480 frames at 48 kHz, so 2000 frames cover a little over four periods.
    // The second channel gets the inverted signal.
    const std::vector<double> x = test::sine(100.0, kFs, 2.0, frames);
    for (double v : x) {
        double f[2] = {v, -v};
        chain.step(f, 2);
    }
}

TEST(LimiterChain, mode_switch_starts_the_new_stage_from_rest) {
    ChainSettings s = test::default_settings();
    // With the envelope off its gain is 1, so the full amplitude of 2 reaches the stage under
    // test.
    s.envelope_on = false;
    s.asymmetry = 1.0;
    LimiterChain chain(kFs, 2, s);
    drive_over_threshold(chain, 2000);
    ASSERT_GT(chain.offset(0).q, 0.0);

    s.mode = Mode::Residual;
    chain.update(s);
    EXPECT_EQ(chain.offset(0).q, 0.0);
    EXPECT_EQ(chain.offset(1).q, 0.0);
    drive_over_threshold(chain, 2000);
    // The zero checks after the switch back mean something only if the filter state was nonzero
    // before it.
    ASSERT_NE(chain.residual().filters(0).s1, 0.0);

    s.mode = Mode::Saturator;
    chain.update(s);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(chain.residual().filters(c).s1, 0.0);
        EXPECT_EQ(chain.residual().filters(c).s2, 0.0);
    }
}

TEST(LimiterChain, knob_changes_keep_signal_state) {
    ChainSettings s = test::default_settings();
    s.mode = Mode::Residual;
    s.residual.topology = Topology::Cascade;
    s.asymmetry = 0.5;
    LimiterChain chain(kFs, 2, s);
    drive_over_threshold(chain, 3000);
    const double gain = chain.envelope().gain();
    const double s1 = chain.residual().filters(0).s1;
    const double s2 = chain.residual().filters(0).s2;
    // A gain below 1 can be told from the rest value, so the equality after the update shows that
    // the state was kept and not reset.
    ASSERT_LT(gain, 1.0);

    s.threshold *= 0.9;
    s.width *= 2.0;
    s.law = Law::FirmKnee;
    s.asymmetry = 0.0;
    s.envelope.attack = 0.01;
    s.residual.cutoff = 300.0;
    s.residual.step_ratio = 2.0;
    chain.update(s);
    // No step runs between the update and these reads, so exact equality is the right test:
    // changing settings alone must not move the state.
    EXPECT_EQ(chain.envelope().gain(), gain);
    EXPECT_EQ(chain.residual().filters(0).s1, s1);
    EXPECT_EQ(chain.residual().filters(0).s2, s2);
}

TEST(LimiterChain, envelope_switched_off_and_on_starts_from_rest) {
    ChainSettings s = test::default_settings();
    s.envelope.detector = Detector::PerBand;
    LimiterChain chain(kFs, 2, s);
    drive_over_threshold(chain, 2000);
    ASSERT_LT(chain.envelope().gain(), 1.0);

    s.envelope_on = false;
    chain.update(s);
    EXPECT_EQ(chain.envelope().gain(), 1.0);
    s.envelope_on = true;
    chain.update(s);
    // After a silent frame the readout can only show what the detectors still hold, so a leftover
    // from the loud passage would appear as a nonzero level or band.
    double silent[2] = {0.0, 0.0};
    const StepReadout r = chain.step(silent, 2);
    EXPECT_EQ(r.gain, 1.0);
    EXPECT_EQ(r.level, 0.0);
    EXPECT_EQ(r.low + r.mid + r.high, 0.0);
}

TEST(LimiterChain, reset_returns_all_state_to_rest_and_keeps_settings) {
    ChainSettings s = test::default_settings();
    s.mode = Mode::Residual;
    s.residual.topology = Topology::Series;
    LimiterChain chain(kFs, 2, s);
    drive_over_threshold(chain, 2000);
    chain.reset();
    EXPECT_EQ(chain.envelope().gain(), 1.0);
    EXPECT_EQ(chain.residual().filters(0).s1, 0.0);
    EXPECT_EQ(chain.residual().filters(1).s2, 0.0);
    EXPECT_EQ(chain.settings(), s);
    double frame[2] = {0.1, -0.2};
    chain.step(frame, 2);
    EXPECT_EQ(frame[0], 0.1);
    EXPECT_EQ(frame[1], -0.2);
}

TEST(LimiterChain, smallest_buffer_still_holds_a_finite_ceiling) {
    ChainSettings s = test::default_settings();
    // Zero width puts the ceiling right at the threshold. The 1e-9 below is the slack allowed for
    // it.
    s.width = 0.0;
    s.envelope_on = false;
    for (const Law law : test::kLaws) {
        s.law = law;
        LimiterChain chain(kFs, 1, s);
        // The last value is finite, but its square would overflow to infinity. One chain takes all
        // three values in turn, so the later ones also meet the state left by the earlier.
        for (double x : {2.0, 1e6, -1e300}) {
            double f[1] = {x};
            chain.step(f, 1);
            ASSERT_TRUE(std::isfinite(f[0]));
            EXPECT_LE(std::fabs(f[0]), s.threshold + 1e-9)
                << "law " << test::code(law) << " x " << x;
        }
    }
}

TEST(LimiterChain, step_update_and_reset_allocate_nothing) {
    ChainSettings s = test::default_settings();
    s.asymmetry = 0.3;
    LimiterChain chain(kFs, 2, s);
    const std::vector<double> x = test::music_mix(4800, kFs, 3, 2.0);

    // Counting starts after the chain and the signal have been built, so just the calls below are
    // measured. No assertion runs before the final one, as a failing assertion would allocate and
    // blur the count.
    test::AllocationScope scope;
    auto run = [&] {
        for (double v : x) {
            double f[2] = {v, 0.5 * v};
            chain.step(f, 2);
        }
    };
    run();
    s.envelope.detector = Detector::PerBand;  // band detectors rebuilt in place
    chain.update(s);
    run();
    s.mode = Mode::Residual;
    for (const Topology topology : test::kTopologies) {
        s.residual.topology = topology;
        chain.update(s);
        run();
    }
    s.envelope_on = false;
    chain.update(s);
    run();
    chain.reset();
    run();
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace sorn::dsp
