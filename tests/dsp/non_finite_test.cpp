// NaN and infinite samples must not crash any stage, and no state may stay
// poisoned: once the input is finite again every stage recovers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp_helpers.h"
#include "sorn/dsp/band_detector.h"
#include "sorn/dsp/limiter_chain.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::bits;

constexpr double kFs = 48000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kBad[] = {kNaN, kInf, -kInf};

// The cell has threshold 0.8 and width 0.1, so the ceiling is 0.8 + 0.1 = 0.9. The follower starts
// at 0.01 rather than at rest, so the offset it subtracts puts the positive result slightly under
// the ceiling, which is why the lower bound is 0.85 and not 0.9.
TEST(NonFinite, saturator_outputs_nan_for_nan_and_the_ceiling_for_infinity) {
    for (const Law law : test::kLaws) {
        for (double asymmetry : {0.0, 1.0}) {
            const SaturatorCell cell = SaturatorCell::asymmetric(0.8, 0.1, law, asymmetry);
            const double k = offset_follower_coefficient(kFs);
            OffsetFollower q{0.01};
            EXPECT_TRUE(std::isnan(saturator_step(cell, q, k, 0.8, kNaN)));
            const double top = saturator_step(cell, q, k, 0.8, kInf);
            EXPECT_LE(top, 0.9);
            EXPECT_GT(top, 0.85);
            EXPECT_GE(saturator_step(cell, q, k, 0.8, -kInf), -0.9);
            EXPECT_TRUE(std::isfinite(q.q)) << "law " << test::code(law);
            // An input of 0.3 lies under the threshold, so the offset has nothing to follow and
            // decays. The loop ends early once it is exactly zero and allows one second at 48 kHz
            // for that. Exact zero matters because a symmetric cell skips the offset arithmetic
            // only then.
            for (int n = 0; n < 48000 && q.q != 0.0; ++n) {
                saturator_step(cell, q, k, 0.8, 0.3);
            }
            EXPECT_EQ(q.q, 0.0);
        }
    }
}

TEST(NonFinite, residual_filters_restart_from_rest) {
    for (const Topology topology : test::kTopologies) {
        for (double bad : kBad) {
            ResidualStage stage(kFs, 1, ResidualSettings{150.0, 600.0, 1.4, topology});
            stage.set_cells(0.8, 0.1, Law::Tanh, 1.4);
            // A sine of level 2.0 far exceeds the threshold of 0.8, so the filters hold charge
            // when the bad sample arrives.
            for (double v : test::sine(60.0, kFs, 2.0, 1000)) {
                stage.step(0, v);
            }
            // NaN clears the filters at once; ±inf reaches "Cascade" only
            // through its cells, which keep it finite.
            stage.step(0, bad);
            ASSERT_TRUE(std::isfinite(stage.filters(0).s1));
            ASSERT_TRUE(std::isfinite(stage.filters(0).s2));
            // Zeros let the filter states decay until they snap to exactly zero. Only then can
            // 0.25, which is under the threshold, come back bit for bit in the last check.
            for (int n = 0; n < 48000; ++n) {
                stage.step(0, 0.0);
            }
            EXPECT_EQ(stage.filters(0).s1, 0.0);
            EXPECT_EQ(stage.filters(0).s2, 0.0);
            EXPECT_EQ(stage.step(0, 0.25), 0.25);
        }
    }
}

TEST(NonFinite, band_detector_restarts_from_rest) {
    for (double bad : kBad) {
        BandDetector d(kFs);
        d.set_release({0.9999, 0.999, 0.99});
        for (double v : test::noise(1000, 2, 0.5)) {
            d.step(v);
        }
        d.step(bad);
        // The second detector never saw the warm-up noise or the bad sample. Exact equality over
        // 2000 samples therefore shows that nothing of that history is left, while the release
        // factors, being settings, must survive.
        BandDetector fresh(kFs);
        fresh.set_release(d.release());
        for (double v : test::noise(2000, 3, 0.5)) {
            const BandLevels a = d.step(v);
            const BandLevels b = fresh.step(v);
            ASSERT_EQ(a.low, b.low);
            ASSERT_EQ(a.mid, b.mid);
            ASSERT_EQ(a.high, b.high);
        }
    }
}

TEST(NonFinite, envelope_gain_recovers_to_exactly_one) {
    for (const Detector detector : test::kDetectors) {
        for (double bad : kBad) {
            EnvelopeLimiter env(kFs, 2, EnvelopeSettings{0.0, 0.01, 0.001, 2.0, detector});
            // One channel stays finite, so the readout has a usable level even when the other one
            // is NaN.
            const double frame[2] = {0.1, bad};
            const EnvelopeReadout r = env.step(frame, 2, 0.5);
            EXPECT_FALSE(std::isnan(r.gain));
            EXPECT_FALSE(std::isnan(r.level));
            EnvelopeReadout last{};
            // One second far outlasts the 1 ms hold and the 10 ms release, so the gain has time to
            // reach exactly 1.0 and not just approach it.
            for (int n = 0; n < 48000; ++n) {
                const double quiet[2] = {0.1, -0.1};
                last = env.step(quiet, 2, 0.5);
            }
            EXPECT_EQ(last.gain, 1.0) << "detector " << test::code(detector) << " input " << bad;
            EXPECT_LT(last.level, 0.5);
        }
    }
}

TEST(NonFinite, chain_returns_to_bit_identical_pass_through) {
    for (const Mode mode : test::kModes) {
        for (const Detector detector : test::kDetectors) {
            ChainSettings s = test::default_settings();
            s.mode = mode;
            s.asymmetry = 0.5;
            s.envelope.detector = detector;
            s.residual.topology = Topology::Cascade;
            LimiterChain chain(kFs, 2, s);
            // The three bad values hit the same chain in a row, with no recovery between them.
            for (double bad : kBad) {
                double f[2] = {bad, 0.5};
                chain.step(f, 2);
            }
            const std::vector<double> quiet = test::noise(4 * 48000, 7, 0.2 * s.threshold);
            bool exact = false;
            for (double v : quiet) {
                double f[2] = {v, -v};
                const StepReadout r = chain.step(f, 2);
                // The flag is overwritten on each frame, so only the last one decides: the chain
                // may take up to four seconds to recover. Comparing bits also tells 0.0 from -0.0.
                exact = r.gain == 1.0 && bits(f[0]) == bits(v) && bits(f[1]) == bits(-v);
            }
            EXPECT_TRUE(exact) << "mode " << test::code(mode) << " detector "
                               << test::code(detector);
        }
    }
}

}  // namespace
}  // namespace sorn::dsp
