// The residual view in the Residual card at 1120 × 720: the fraction of the
// excess taken off over frequency, per topology.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "draw_probe.h"
#include "editor_harness.h"
#include "sorn/editor/views/residual_view.h"

namespace sorn::editor {
namespace {

const Rect kResidualRect{ImVec2(759.56f, 606.0f), ImVec2(1092.0f, 694.0f)};
// The plot is the card rectangle inset by 8 points, 18 at the bottom: x 767.56 to 1084, y 614 to
// 676. kBottom stands for a fraction of 0, kTop for 1.
constexpr float kLeft = 759.56f + 8, kRight = 1092.0f - 8, kTop = 606.0f + 8, kBottom = 694.0f - 18;
constexpr std::size_t kPoints = 201;

// The axis is logarithmic from 20 Hz at kLeft to 20 kHz at kRight, a ratio of 1000, so 632 Hz
// falls halfway.
float x_of(float f) {
    return kLeft + (kRight - kLeft) * std::log(f / 20.0f) / std::log(1000.0f);
}
// The fraction a drawn curve shows at f, read between its points.
float fraction_at(const std::vector<ImVec2>& curve, float f) {
    const float x = x_of(f);
    // Takes the first segment ending at or past x, so the points must run left to right; starting
    // at 1 keeps k - 1 valid.
    for (std::size_t k = 1; k < curve.size(); ++k) {
        if (curve[k].x >= x) {
            const float t = (x - curve[k - 1].x) / (curve[k].x - curve[k - 1].x);
            const float y = curve[k - 1].y + t * (curve[k].y - curve[k - 1].y);
            return (kBottom - y) / (kBottom - kTop);
        }
    }
    // NaN fails the EXPECT_NEAR and EXPECT_GT checks, so a curve that stops short of f cannot
    // pass.
    return NAN;
}

class ResidualView : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    void draw(double cutoff, double cutoff2, dsp::Topology topology, float fs = 48000.0f) {
        dsp::ChainSettings s;
        s.mode = dsp::Mode::Residual;
        s.residual.cutoff = cutoff;
        s.residual.cutoff2 = cutoff2;
        s.residual.topology = topology;
        // Each pass overwrites drawn_, so the tests see the third frame, after the fonts have
        // arrived.
        for (int i = 0; i < 3; ++i)
            ui_.frame([&] {
                ImGui::SetCursorScreenPos(kResidualRect.min);
                drawn_ = test::DrawnVertices::capture(
                    [&] { residual_view(ui_.ui(), kResidualRect, s, fs); });
            });
    }

    test::OffscreenUi ui_{1120, 720};
    test::DrawnVertices drawn_;
};

TEST_F(ResidualView, single_takes_off_all_the_bass_half_the_power_at_the_cutoff_and_little_treble) {
    EXPECT_NEAR(residual_fraction(150, 150, 48000), 1 / std::sqrt(2.0f), 1e-4f);
    draw(150, 600, dsp::Topology::Single);
    const auto curve = drawn_.line_points(STAGE);
    // Guards front() and back(), which are undefined on an empty vector.
    ASSERT_EQ(curve.size(), kPoints);
    EXPECT_NEAR(curve.front().x, kLeft, 1e-3f);
    EXPECT_NEAR(curve.back().x, kRight, 1e-3f);
    EXPECT_NEAR(fraction_at(curve, 150), 0.707f, 0.005f);
    EXPECT_GT(fraction_at(curve, 20), 0.98f);
    EXPECT_NEAR(fraction_at(curve, 10000), 0.015f, 0.005f);
    // These alphas belong to the single-pass curve of Series and the top cell of Cascade, which
    // Single must not draw.
    EXPECT_EQ(drawn_.count(with_alpha(STAGE, 110)), 0u);
    EXPECT_EQ(drawn_.count(with_alpha(STAGE, 90)), 0u);
    // "100", "1k", "10k", "50 %", "100 %" and "excess taken off".
    EXPECT_EQ(drawn_.glyph_quads(TEXT_FAINT), 3u + 2 + 3 + 3 + 4 + 14);
}

TEST_F(ResidualView, series_takes_off_more_than_one_pass_at_every_frequency) {
    draw(150, 600, dsp::Topology::Series);
    const auto single = drawn_.line_points(with_alpha(STAGE, 110));
    const auto series = drawn_.line_points(STAGE);
    ASSERT_EQ(single.size(), kPoints);
    ASSERT_EQ(series.size(), kPoints);
    // Screen y grows downwards, so the smaller y is the larger fraction.
    for (std::size_t k = 0; k < kPoints; ++k)
        EXPECT_LT(series[k].y, single[k].y) << k;
    // The second pass takes 0.707 of the 0.293 left by the first: 1 - 0.293² = 0.914.
    EXPECT_NEAR(fraction_at(series, 150), 0.914f, 0.005f);
}

TEST_F(ResidualView,
       cascade_never_puts_the_second_cutoff_below_the_first_and_always_draws_the_top_cell) {
    // The second cutoff of 100 is raised to the first one's 300, so both curves coincide exactly.
    draw(300, 100, dsp::Topology::Cascade);
    const auto first = drawn_.line_points(STAGE);
    const auto second = drawn_.line_points(with_alpha(STAGE, 150));
    const auto top = drawn_.line_points(with_alpha(STAGE, 90));
    ASSERT_EQ(first.size(), kPoints);
    ASSERT_EQ(second.size(), kPoints);
    ASSERT_EQ(top.size(), kPoints);
    for (std::size_t k = 0; k < kPoints; ++k) {
        EXPECT_EQ(second[k].y, first[k].y) << k;
        EXPECT_EQ(top[k].y, kTop) << k;
    }
    // 1200 lies above 300 and is kept, so the second curve reads half power there.
    draw(300, 1200, dsp::Topology::Cascade);
    EXPECT_NEAR(fraction_at(drawn_.line_points(with_alpha(STAGE, 150)), 1200), 0.707f, 0.005f);
}

TEST_F(ResidualView, a_cutoff_past_0_249_fs_is_drawn_where_the_stage_clamps_it) {
    // 0.249 × 44100 is 10980.9 Hz, so asking for 20000 must give this same curve.
    draw(0.249 * 44100.0, 600, dsp::Topology::Single, 44100.0f);
    const auto clamped = drawn_.line_points(STAGE);
    draw(20000, 600, dsp::Topology::Single, 44100.0f);
    const auto asked = drawn_.line_points(STAGE);
    ASSERT_EQ(asked.size(), kPoints);
    for (std::size_t k = 0; k < kPoints; ++k)
        EXPECT_NEAR(asked[k].y, clamped[k].y, 1e-3f) << k;
}

}  // namespace
}  // namespace sorn::editor
