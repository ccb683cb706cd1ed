// The detector view's simulation: its length and resolution, its bits against
// a plain sample-by-sample reference, and when a refresh recomputes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

#include "sorn/dsp/envelope_limiter.h"
#include "sorn/editor/detector_curves.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"
#include "support/allocation_counter.h"

namespace sorn::editor {
namespace {

// The simulation written the plain way: one time test per sample, the chunk
// minimum kept with a counter.
std::vector<float> reference_curve(const dsp::EnvelopeSettings& s, double f, double length,
                                   double step) {
    const double fs = 48000.0;
    // Both counts are cut to whole samples. At the defaults about 40320 samples in chunks of 100
    // give 403 points, and the samples left over at the end give none.
    const auto n = static_cast<std::size_t>(length * fs);
    const auto d = static_cast<std::size_t>(std::fmax(step * fs, 1.0));
    // The limiter carries its state from sample to sample, so each curve needs a fresh one, fed in
    // order.
    dsp::EnvelopeLimiter limiter(fs, 1, s);
    std::vector<float> out;
    double m = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        double x = 0.0;
        // The burst's edges are floats widened to double, and the bit comparison depends on it.
        // 0.36f lies slightly above 0.36, so sample 17280, at 0.36 s, still belongs to the burst;
        // against a double 0.36 it would not.
        if (t >= double{0.06f} && t < double{0.36f})
            x = 2.0 * std::sin(2.0 * std::numbers::pi * f * (t - double{0.06f}));
        const double g = limiter.step(&x, 1, 1.0).gain;
        if (g < m) m = g;
        if ((i + 1) % d == 0) {
            out.push_back(static_cast<float>(m));
            // Each chunk starts again from 1.0, so no point of the curve can exceed 1.0.
            m = 1.0;
        }
    }
    return out;
}

// Comparing the bits is stricter than comparing floats: 0.0 and -0.0 differ, while a NaN matches
// another of the same pattern.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
    std::vector<std::uint32_t> b;
    b.reserve(v.size());
    for (float x : v)
        b.push_back(std::bit_cast<std::uint32_t>(x));
    return b;
}

constexpr dsp::Detector kPeakHold = dsp::Detector::PeakHold;
constexpr dsp::Detector kPerBand = dsp::Detector::PerBand;

// Times come in as milliseconds and are stored as seconds, so 3 becomes 0.003; periods is a plain
// count and is not scaled.
dsp::EnvelopeSettings envelope(double attack_ms, double release_ms, double hold_ms, double periods,
                               dsp::Detector detector) {
    return {attack_ms * 0.001, release_ms * 0.001, hold_ms * 0.001, periods, detector};
}

TEST(DetectorCurves, the_defaults_simulate_0_84_s_in_403_chunks_of_100_samples) {
    const DetectorCurves c = simulate_detector_curves(dsp::EnvelopeSettings{});
    // Expected lengths are written as the same float sum rather than as 0.84f, because the
    // comparison is exact.
    EXPECT_EQ(c.length, 0.48f + 0.36f);
    EXPECT_NEAR(c.length, 0.84f, 1e-6f);
    EXPECT_EQ(c.step, c.length / 400.0f);
    // A step of 0.0021 s is 100.8 samples, cut to 100. The shorter chunks are why there are 403
    // points and not the 400 the step was divided for.
    EXPECT_EQ(static_cast<int>(static_cast<double>(c.step) * 48000.0), 100);
    EXPECT_EQ(c.curve_50hz.size(), 403u);
    EXPECT_EQ(c.curve_2khz.size(), 403u);
    EXPECT_EQ(c.burst_start, 0.06f);
    EXPECT_EQ(c.burst_end, 0.36f);
}

struct LengthCase {
    dsp::EnvelopeSettings settings;
    float length;
};

// GoogleTest calls this to describe the row in a failure.
void PrintTo(const LengthCase& c, std::ostream* os) {
    const dsp::EnvelopeSettings& s = c.settings;
    *os << "attack " << s.attack << " s, release " << s.release << " s, hold " << s.hold
        << " s, periods " << s.periods
        << (s.detector == dsp::Detector::PerBand ? ", per band" : ", peak hold") << ": " << c.length
        << " s";
}

class SimulatedLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SimulatedLength, is_the_slowest_release_three_times_clamped_plus_the_burst) {
    EXPECT_EQ(detector_simulated_length(GetParam().settings), GetParam().length);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The default 0.48 s matches three releases of 0.15 s plus the 0.03 s hold. The same sum for the
// first row, 3 × 2 + 0.1 = 6.1 s, is far over the 2.5 s limit.
INSTANTIATE_TEST_SUITE_P(Editor, SimulatedLength,
                         ::testing::Values(
                             // Release 2000 ms with hold 100 ms: clamped at 2.5 + 0.36.
                             LengthCase{envelope(3, 2000, 100, 3, kPeakHold), 2.5f + 0.36f},
                             // Periods 10: the low band's three releases, 1.5 s, are the longest.
                             LengthCase{envelope(3, 150, 30, 10, kPerBand), 1.5f + 0.36f},
                             // Fast settings stop at 0.25 s.
                             LengthCase{envelope(1, 10, 0, 0.5, kPeakHold), 0.25f + 0.36f},
                             // A NaN periods term gives way to the release term.
                             LengthCase{envelope(3, 150, 30, kNaN, kPerBand), 0.48f + 0.36f}));

struct BitsCase {
    const char* name;
    dsp::EnvelopeSettings settings;
};

void PrintTo(const BitsCase& c, std::ostream* os) {
    *os << c.name;
}

class CurveBits : public ::testing::TestWithParam<BitsCase> {};

TEST_P(CurveBits, match_the_plain_sample_by_sample_simulation) {
    const dsp::EnvelopeSettings& s = GetParam().settings;
    const DetectorCurves c = simulate_detector_curves(s);
    // Length and step are taken from the result itself, so this test checks the curve's values;
    // the length has tests of its own.
    const double length = c.length, step = c.step;
    EXPECT_EQ(bits(c.curve_50hz), bits(reference_curve(s, 50.0, length, step)));
    EXPECT_EQ(bits(c.curve_2khz), bits(reference_curve(s, 2000.0, length, step)));
    // 1.0f + 1e-7f rounds to the next float above 1, so this allows exactly 1.0 and nothing
    // higher.
    EXPECT_LT(c.curve_2khz.front(), 1.0f + 1e-7f);
}

// Besides both detectors' defaults, the rows take in the longest simulation and an attack of zero.
INSTANTIATE_TEST_SUITE_P(
    Editor, CurveBits,
    ::testing::Values(BitsCase{"peak_hold_defaults", envelope(3, 150, 30, 3, kPeakHold)},
                      BitsCase{"per_band_defaults", envelope(3, 150, 30, 3, kPerBand)},
                      BitsCase{"peak_hold_longest", envelope(3, 2000, 100, 3, kPeakHold)},
                      BitsCase{"per_band_long_periods", envelope(0.1, 50, 0, 10, kPerBand)},
                      BitsCase{"instant_attack", envelope(0, 5, 0, 1, kPeakHold)}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(DetectorCurves, the_burst_pulls_the_gain_down_and_it_comes_back) {
    const DetectorCurves c = simulate_detector_curves(dsp::EnvelopeSettings{});
    for (const auto* curve : {&c.curve_50hz, &c.curve_2khz}) {
        // The first point covers about 2 ms and the burst starts at 60 ms, so the gain must be
        // exactly 1.
        EXPECT_EQ(curve->front(), 1.0f);  // before the burst
        float deepest = 1.0f;
        for (float g : *curve)
            deepest = std::min(deepest, g);
        EXPECT_LT(deepest, 0.6f);  // a 2.0 peak against 1.0: about 6 dB down
        EXPECT_GT(deepest, 0.45f);
        // e^-3 is about 0.05, so of a drop from 1 to 0.5 only some 0.025 is left.
        EXPECT_GT(curve->back(), 0.95f);  // three releases later, e^-3 of it left
    }
}

TEST(DetectorCurves, a_refresh_recomputes_only_for_the_settings_it_reads) {
    plugin::ParameterSet params;
    std::optional<DetectorCurves> curves;
    int recomputed = 0;
    // Rebuilds the settings from the parameters on each call, so the test also covers which
    // parameters reach the envelope.
    const auto refresh = [&] {
        if (refresh_detector_curves(curves, plugin::chain_settings(params).envelope)) ++recomputed;
    };
    // The optional is still empty, which forces the first computation.
    refresh();
    ASSERT_TRUE(curves);
    EXPECT_EQ(recomputed, 1);
    refresh();
    EXPECT_EQ(recomputed, 1);

    // Threshold, law, mode and the envelope switch are not the simulation's.
    params.threshold.set_normalized(0.3f);
    params.law.set_index(2);
    params.mode.set_index(1);
    params.env_on.set_value(!params.env_on.unmodulated_value());
    refresh();
    EXPECT_EQ(recomputed, 1);

    params.release.set_normalized(0.6f);
    refresh();
    EXPECT_EQ(recomputed, 2);
    EXPECT_EQ(curves->release, plugin::chain_settings(params).envelope.release);
    params.detector.set_index(1);
    refresh();
    EXPECT_EQ(recomputed, 3);
    EXPECT_EQ(curves->detector, kPerBand);
    // Changed one at a time with a refresh after each, so all three must trigger their own
    // recompute to go from 3 to 6.
    for (auto* p : {&params.attack, &params.hold, &params.periods}) {
        p->set_normalized(0.7f);
        refresh();
    }
    EXPECT_EQ(recomputed, 6);
}

TEST(DetectorCurves, a_nan_setting_never_matches_so_it_recomputes_every_time) {
    dsp::EnvelopeSettings s;
    s.attack = kNaN;
    std::optional<DetectorCurves> curves;
    EXPECT_TRUE(refresh_detector_curves(curves, s));
    EXPECT_TRUE(refresh_detector_curves(curves, s));
    // A NaN attack leaves the length alone: the curve has as many points as at the defaults.
    EXPECT_EQ(curves->curve_50hz.size(), 403u);
}

TEST(DetectorCurves, the_simulation_allocates_the_same_whatever_its_length) {
    const auto allocations = [](const dsp::EnvelopeSettings& s) {
        std::optional<DetectorCurves> curves;
        // Opened after the optional is made and read before it is destroyed, so the count covers
        // the refresh alone.
        test::AllocationScope scope;
        refresh_detector_curves(curves, s);
        return scope.count();
    };
    for (dsp::Detector detector : {kPeakHold, kPerBand}) {
        const std::size_t shortest = allocations(envelope(1, 10, 0, 0.5, detector));
        // 2.86 s against 0.61 s simulated: equal counts mean nothing is allocated per sample and
        // no buffer grows step by step.
        EXPECT_EQ(allocations(envelope(3, 2000, 100, 3, detector)), shortest);
        EXPECT_LT(shortest, 40u);
    }
}

}  // namespace
}  // namespace sorn::editor
