/*
 * Checks the saturation curves, the cell built on them and the follower that removes the offset an
 * uneven cell adds. The tests go from the inside out: first the bare law on u >= 0, then the
 * widths stored in SaturatorCell, then saturate, which has no memory, and last saturator_step,
 * which carries an OffsetFollower from sample to sample. Calls to saturator_step therefore depend
 * on their order, while saturate can be called in isolation. Pass-through is compared by bits,
 * ceilings by inequality.
 */
#include "sorn/dsp/saturator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "dsp_helpers.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::bits;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct LawCase {
    Law law;
    double at_one;  // L(1)
};

// GoogleTest finds this by argument lookup, so a failing case shows its law code instead of raw
// bytes.
void PrintTo(const LawCase& c, std::ostream* os) {
    *os << "law " << test::code(c.law);
}

class SaturationLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(SaturationLaw, starts_at_zero_with_slope_one) {
    const Law law = GetParam().law;
    EXPECT_EQ(saturation_law(law, 0.0), 0.0);
    // The tolerance shrinks with h, because a curve with slope one at zero may bend away in
    // proportion to h. For 1 - exp(-u) the ratio is about 1 - h/2, so 0.9995 at h = 1e-3, inside
    // the allowed 0.002.
    for (double h : {1e-3, 1e-5, 1e-7}) {
        EXPECT_NEAR(saturation_law(law, h) / h, 1.0, 2.0 * h) << "h " << h;
    }
}

TEST_P(SaturationLaw, rises_towards_one_and_never_passes_it) {
    const Law law = GetParam().law;
    EXPECT_NEAR(saturation_law(law, 1.0), GetParam().at_one, 1e-12);
    double previous = 0.0;
    // Steps of one percent cover ten decades in about 2300 points.
    for (double u = 1e-4; u < 1e6; u *= 1.01) {
        const double l = saturation_law(law, u);
        // Rounding may wobble by an ulp where the curve is flat near 1.
        ASSERT_GE(l, previous - 0x1p-52) << "u " << u;
        ASSERT_LE(l, 1.0) << "u " << u;
        // Strictly below 1 can be asked only of moderate u: tanh, for one, rounds to exactly 1.0
        // in a double near u = 19.
        if (u < 5.0) {
            ASSERT_LT(l, 1.0) << "u " << u;
        }
        previous = l;
    }
    // Where u·u, u⁴ or 1/u leave the double range the law still ends at 1.
    for (double u :
         {1e76, 1e77, 1e78, 1e150, 1e155, 1e200, 1e307, 0x1p1022, 1e308, DBL_MAX, kInf}) {
        // The values straddle the limits: 1e77 to the fourth is 1e308 and still fits, 1e78 to the
        // fourth does not; 1e150 squared fits, 1e155 squared does not; 1/1e308 is subnormal. A NaN
        // from inf/inf would fail both comparisons below.
        const double l = saturation_law(law, u);
        EXPECT_LE(l, 1.0) << "u " << u;
        EXPECT_GT(l, 0.999) << "u " << u;
    }
}

// The expected values are tanh(1), 1/√2, 2 to the power -1/4 and 1 - 1/e.
INSTANTIATE_TEST_SUITE_P(
    Laws, SaturationLaw,
    ::testing::Values(LawCase{.law = Law::Tanh, .at_one = 0.76159415595576489},
                      LawCase{.law = Law::SoftKnee, .at_one = 0.70710678118654757},
                      LawCase{.law = Law::FirmKnee, .at_one = 0.84089641525371450},
                      LawCase{.law = Law::Smooth, .at_one = 0.63212055882855767}),
    [](const auto& tp) { return "law" + std::to_string(test::code(tp.param.law)); });

TEST(SaturatorCell, widths_are_kept_positive_and_asymmetry_clamped) {
    struct Case {
        double width;
        double asymmetry;
        double a;
        double negative;
    };
    // Asymmetry is clamped to 0..1 and at 1 leaves 0.3 of the width on the negative side, so 2.0
    // gives 0.3 * 0.5 = 0.15. The last row shows that the 1e-9 floor holds for the negative width
    // too: scaling the floored width alone would give 3e-10.
    const Case cases[] = {
        {0.5, 0.0, 0.5, 0.5},  {0.5, 1.0, 0.5, 0.3 * 0.5}, {0.5, -0.5, 0.5, 0.5},
        {0.5, 2.0, 0.5, 0.15}, {0.0, 0.0, 1e-9, 1e-9},     {-1.0, 1.0, 1e-9, 1e-9},
    };
    for (const Case& c : cases) {
        const SaturatorCell cell = SaturatorCell::asymmetric(0.8, c.width, Law::Tanh, c.asymmetry);
        EXPECT_EQ(cell.width, c.a);
        EXPECT_NEAR(cell.negative_width, c.negative, 1e-15);
        // The inverses must belong to the widths after flooring; that keeps them finite for a
        // width of 0.
        EXPECT_EQ(cell.inverse_width, 1.0 / cell.width);
        EXPECT_EQ(cell.inverse_negative_width, 1.0 / cell.negative_width);
    }
    const SaturatorCell sym = SaturatorCell::symmetric(0.8, 0.0, Law::SoftKnee);
    EXPECT_EQ(sym.width, 1e-9);
    EXPECT_TRUE(sym.is_symmetric());
}

TEST(Saturate, passes_up_to_the_threshold_and_joins_with_slope_one) {
    const double t = 0.8;
    const SaturatorCell cell = SaturatorCell::asymmetric(t, 0.2, Law::Tanh, 0.5);
    // The threshold itself still passes unchanged, on both sides. Comparing bits also tells -0.0
    // from 0.0, which == does not.
    for (double x : {0.0, -0.0, 0.3, -0.7, t, -t}) {
        EXPECT_EQ(bits(saturate(cell, x)), bits(x)) << x;
    }
    for (double d : {1e-9, 1e-7}) {
        // A slope s at the joint would miss by d * |1 - s|, so this bound allows a slope error of
        // 1e-6 at d = 1e-9 and 1e-4 at d = 1e-7.
        EXPECT_NEAR(saturate(cell, t + d), t + d, d * d * 1e3);
        EXPECT_LE(saturate(cell, t + d), t + d);
    }
}

TEST(Saturate, huge_input_ends_just_inside_the_ceiling) {
    const double t = 0.8;
    const double a = 0.2;
    for (const Law law : test::kLaws) {
        const SaturatorCell sym = SaturatorCell::symmetric(t, a, law);
        const SaturatorCell asym = SaturatorCell::asymmetric(t, a, law, 1.0);
        EXPECT_LE(saturate(sym, 1e6), t + a);
        EXPECT_GT(saturate(sym, 1e6), t + 0.99 * a);
        EXPECT_GE(saturate(sym, -1e6), -(t + a));
        EXPECT_LT(saturate(sym, -1e6), -(t + 0.99 * a));
        EXPECT_LE(saturate(asym, 1e6), t + a);
        // With asymmetry 1 the negative ceiling is 0.8 + 0.06 = 0.86, against 1.0 on the positive
        // side.
        EXPECT_GE(saturate(asym, -1e6), -(t + 0.3 * a));
        EXPECT_LT(saturate(asym, -1e6), -(t + 0.99 * 0.3 * a));
    }
}

struct CeilingCase {
    Law law;
    double asymmetry;
};

void PrintTo(const CeilingCase& c, std::ostream* os) {
    *os << "law " << test::code(c.law) << ", asymmetry " << c.asymmetry;
}

class SaturatorHoldsCeiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(SaturatorHoldsCeiling, on_random_and_extreme_input) {
    const double t = 0.84;
    const double a = 0.1;
    const SaturatorCell cell =
        SaturatorCell::asymmetric(t, a, GetParam().law, GetParam().asymmetry);
    const double k = offset_follower_coefficient(48000.0);
    const double h = t + a;
    // One follower runs through the whole input, so the extreme values at the end meet whatever
    // offset the noise and the sine have left in it.
    OffsetFollower q;

    std::vector<double> x = test::noise(20000, 99, 50.0);
    const std::vector<double> tones = test::sine(60.0, 48000.0, 3.0, 20000);
    x.insert(x.end(), tones.begin(), tones.end());
    for (double v : {DBL_MAX, -DBL_MAX, kInf, -kInf, 1e300, -1e300, std::nextafter(t, 2.0),
                     -std::nextafter(t, 2.0), DBL_MIN, -h, h}) {
        x.push_back(v);
        x.push_back(-v);
    }
    for (double v : x) {
        const double y = saturator_step(cell, q, k, t, v);
        ASSERT_LE(std::fabs(y), h) << "x " << v;
        // The state feeds the next sample, so an infinity or NaN here would outlast the input that
        // caused it.
        ASSERT_TRUE(std::isfinite(q.q));
    }
}

INSTANTIATE_TEST_SUITE_P(LawsAndAsymmetries, SaturatorHoldsCeiling,
                         ::testing::Values(CeilingCase{.law = Law::Tanh, .asymmetry = 0.0},
                                           CeilingCase{.law = Law::SoftKnee, .asymmetry = 0.0},
                                           CeilingCase{.law = Law::FirmKnee, .asymmetry = 0.0},
                                           CeilingCase{.law = Law::Smooth, .asymmetry = 0.0},
                                           CeilingCase{.law = Law::Tanh, .asymmetry = 0.3},
                                           CeilingCase{.law = Law::SoftKnee, .asymmetry = 0.6},
                                           CeilingCase{.law = Law::FirmKnee, .asymmetry = 1.0},
                                           CeilingCase{.law = Law::Smooth, .asymmetry = 1.0},
                                           CeilingCase{.law = Law::Tanh, .asymmetry = 1.0}),
                         [](const auto& tp) {
                             // The asymmetry is part of the name because Tanh occurs three times
                             // and test names must be unique. The cast truncates, so 0.3 becomes
                             // 30.
                             return "law" + std::to_string(test::code(tp.param.law)) + "_asym" +
                                    std::to_string(static_cast<int>(tp.param.asymmetry * 100));
                         });

// Averages the half-open range [from, to); to must be greater than from, or the division has no
// meaningful result.
double mean(const std::vector<double>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        sum += v[n];
    }
    return sum / static_cast<double>(to - from);
}

// An asymmetric curve adds DC to a sine; the 10 Hz follower takes it back
// out. Afterwards, with the asymmetry at 0 and the signal under the
// threshold, the follower decays to exactly 0 and the stage is transparent.
TEST(OffsetFollower, removes_the_asymmetry_offset_then_rests_at_zero) {
    constexpr double fs = 48000.0;
    const double t = 0.8;
    const double a = 0.2;
    const double k = offset_follower_coefficient(fs);
    SaturatorCell cell = SaturatorCell::asymmetric(t, a, Law::Tanh, 1.0);
    OffsetFollower q;

    const std::vector<double> x = test::sine(100.0, fs, 1.5, 48000);  // 1 s, whole periods
    std::vector<double> bent(x.size());
    std::vector<double> corrected(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        bent[n] = saturate(cell, x[n]);
        corrected[n] = saturator_step(cell, q, k, t, x[n]);
        ASSERT_LE(std::fabs(corrected[n]), t + a);
    }
    // Skips the first half second, about 31 time constants of 16 ms, so the follower has settled.
    // The rest is 50 whole periods of 480 samples, over which a plain sine averages to zero.
    const double dc_bent = mean(bent, 24000, 48000);
    const double dc_corrected = mean(corrected, 24000, 48000);
    // Without a clear offset in the uncorrected signal, the ratio below would prove nothing.
    ASSERT_GT(dc_bent, 0.02);
    EXPECT_LT(std::fabs(dc_corrected), 0.05 * dc_bent);

    // Only the cell is replaced; q keeps the offset it has learned, and that is what must now
    // decay.
    cell = SaturatorCell::asymmetric(t, a, Law::Tanh, 0.0);
    const std::vector<double> quiet = test::noise(48000, 4, t);
    // The size stands for "not at rest yet", so a follower that never reaches 0 fails the upper
    // bound below.
    std::size_t rest = quiet.size();
    for (std::size_t n = 0; n < quiet.size(); ++n) {
        const double y = saturator_step(cell, q, k, t, quiet[n]);
        if (rest == quiet.size() && q.q == 0.0) {
            rest = n;
        }
        // Starts one sample after q reaches 0, since the output of that sample may still carry the
        // last of the offset.
        if (rest < n) {
            ASSERT_EQ(bits(y), bits(quiet[n])) << n;
        }
    }
    // About 16 ms per e-fold, from ~0.1 down to t·1e-7: some 0.25 s.
    EXPECT_LT(rest, 24000u);
    // The bounds are 50 ms and 500 ms; a follower cut to 0 at once would fail this one.
    EXPECT_GT(rest, 2400u);
}

TEST(OffsetFollower, asymmetric_cell_under_threshold_also_decays_to_zero) {
    const double t = 0.8;
    const SaturatorCell cell = SaturatorCell::asymmetric(t, 0.2, Law::Smooth, 0.5);
    const double k = offset_follower_coefficient(44100.0);
    // Starts from an offset set by hand, as input under the threshold would not build one up.
    OffsetFollower q{0.05};
    double y = 0.0;
    // The limit is one second; from 0.05 down to about 8e-8 takes some 13 e-folds, or 0.21 s.
    for (int n = 0; n < 44100 && q.q != 0.0; ++n) {
        y = saturator_step(cell, q, k, t, 0.5);
    }
    EXPECT_EQ(q.q, 0.0);
    EXPECT_EQ(saturator_step(cell, q, k, t, 0.5), 0.5);
    (void)y;
}

}  // namespace
}  // namespace sorn::dsp
