// The transfer view: its curves read back from the draw lists against the
// identity and the ceiling, the trail's fading, and the input marker.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "live_views_fixture.h"
#include "sorn/editor/views/transfer_view.h"

namespace sorn::editor {
namespace {

using test::signal_frame;

// The region (660, 130)–(960, 430): plot area (676, 166)–(944, 404). With
// threshold 0.5 and ceiling 1.0 the input axis runs to 2, the output to 1.45.
constexpr float kQLeft = 676.0f, kQRight = 944.0f, kQTop = 166.0f, kQBottom = 404.0f;
float x_of(float u) {
    return kQLeft + u / 2.0f * (kQRight - kQLeft);
}
float y_of(float v) {
    return kQBottom - v / 1.45f * (kQBottom - kQTop);
}

class Transfer : public test::LiveViews {
protected:
    void draw() {
        ui_.frame([&] {
            in_region(test::kTransferRegion, "transfer",
                      [&] { transfer_view(ui_.ui(), test::kTransferRegion, history_, settings_); });
        });
    }
    // The points of the curve drawn in this colour: the centres of the
    // vertices ImGui made for each of the 241 points of the polyline.
    std::optional<std::vector<ImVec2>> curve(Color colour) {
        for (const auto& run : test::vertex_runs(ui_, colour)) {
            const std::size_t n = run.points.size();
            if (n == 0 || n % kCurvePoints != 0) continue;
            const std::size_t per = n / kCurvePoints;
            std::vector<ImVec2> centres;
            for (std::size_t i = 0; i < n; i += per) {
                ImVec2 c(0, 0);
                for (std::size_t k = 0; k < per; ++k) {
                    c.x += run.points[i + k].x / static_cast<float>(per);
                    c.y += run.points[i + k].y / static_cast<float>(per);
                }
                centres.push_back(c);
            }
            return centres;
        }
        return std::nullopt;
    }
    // The trail's dots of this opacity: their centres and widths.
    std::vector<test::Shape> dots(std::uint8_t alpha) {
        std::vector<test::Shape> found;
        for (const auto& run : test::vertex_runs(ui_, with_alpha(NEUTRAL, alpha)))
            found.push_back(run.box);
        return found;
    }
    // The input marker under the axis.
    std::optional<test::Shape> marker() {
        for (const auto& run : test::vertex_runs(ui_, TEXT_DIM))
            if (run.box.min.y > kQBottom) return run.box;
        return std::nullopt;
    }
};

TEST_F(Transfer, the_curve_runs_on_the_identity_to_the_threshold_and_under_the_ceiling_after) {
    draw();
    const auto points = curve(STAGE);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), static_cast<std::size_t>(kCurvePoints));
    for (int i = 0; i < kCurvePoints; ++i) {
        const ImVec2 p = (*points)[static_cast<std::size_t>(i)];
        const float u = static_cast<float>(i) * 2.0f / 240.0f;
        ASSERT_NEAR(p.x, x_of(u), 1e-3f) << i;
        if (u <= 0.5f) {
            ASSERT_NEAR(p.y, y_of(u), 1e-3f) << i;  // on the dashed identity
        } else {
            ASSERT_GE(p.y, y_of(u) - 1e-3f) << i;  // never above the identity
            if (u > 0.75f) {
                ASSERT_GT(p.y, y_of(u) + 1.0f) << i;  // bent away from it
            }
            ASSERT_GE(p.y, y_of(1.0f) - 1e-4f) << i;  // never over the ceiling
        }
    }
    EXPECT_NEAR(points->back().x, kQRight, 1e-3f);
    EXPECT_LT(points->back().y - y_of(1.0f), 1.0f);  // approaching the ceiling line
    const auto t = texts();
    for (const char* label : {"untouched", "ceiling", "buffer", "into the stage →", "out ↑"})
        EXPECT_EQ(test::find_texts(t, label).size(), 1u) << label;
    EXPECT_EQ(test::find_texts(t, "Transfer").size(), 1u);
}

struct CurveCase {
    dsp::Mode mode;
    double asymmetry;
    bool main_faint;
    bool negative_curve;
};

void PrintTo(const CurveCase& c, std::ostream* os) {
    *os << (c.mode == dsp::Mode::Residual ? "residual" : "saturator") << ", asymmetry "
        << c.asymmetry;
}

class TransferCurves : public Transfer, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(TransferCurves, a_second_curve_only_for_asymmetry_in_the_saturator) {
    settings_.mode = GetParam().mode;
    settings_.asymmetry = GetParam().asymmetry;
    draw();
    const auto strong = curve(STAGE);
    const auto faint = curve(with_alpha(STAGE, 90));
    const auto negative = curve(with_alpha(STAGE, 140));
    EXPECT_EQ(strong.has_value(), !GetParam().main_faint);
    EXPECT_EQ(faint.has_value(), GetParam().main_faint);
    ASSERT_EQ(negative.has_value(), GetParam().negative_curve);
    if (!negative) return;
    // The negative crests' curve: on the main one to the threshold, under it above.
    for (std::size_t i = 0; i < negative->size(); ++i) {
        const float u = static_cast<float>(i) * 2.0f / 240.0f;
        if (u <= 0.5f) {
            EXPECT_NEAR((*negative)[i].y, (*strong)[i].y, 1e-3f) << i;
        } else if (u > 0.75f) {
            EXPECT_GT((*negative)[i].y, (*strong)[i].y + 1.0f) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, TransferCurves,
                         ::testing::Values(CurveCase{dsp::Mode::Saturator, 0.0, false, false},
                                           CurveCase{dsp::Mode::Saturator, 0.5, false, true},
                                           CurveCase{dsp::Mode::Residual, 0.5, true, false},
                                           CurveCase{dsp::Mode::Residual, 0.0, true, false}));

TEST_F(Transfer, the_trail_fades_with_age_and_skips_a_silent_stage) {
    // Entry j (0 = newest) at stage input and output 0.015 · (90 − j).
    for (int j = 89; j >= 0; --j) {
        const float v = 0.015f * static_cast<float>(90 - j);
        push(signal_frame(v, j == 2 ? 5e-6f : v, v));
    }
    draw();
    struct Expect {
        int j;
        std::uint8_t alpha;
        float width;
    };
    for (const Expect& e : {Expect{0, 255, 10.0f}, Expect{1, 249, 5.0f}, Expect{45, 63, 5.0f}}) {
        const float v = 0.015f * static_cast<float>(90 - e.j);
        bool found = false;
        for (const test::Shape& d : dots(e.alpha))
            if (std::abs(d.center().x - x_of(v)) < 0.2f &&
                std::abs(d.center().y - y_of(v)) < 0.2f) {
                found = true;
                EXPECT_NEAR(d.width(), e.width, 0.2f) << e.j;
            }
        EXPECT_TRUE(found) << e.j;
    }
    EXPECT_TRUE(dots(243).empty());  // entry 2: its stage input is under 10^-5
    EXPECT_EQ(trail_alpha(89), 0);
    // Entry 89 leaves nothing at its place, whatever the opacity.
    for (int a = 1; a < 256; ++a)
        for (const test::Shape& d : dots(static_cast<std::uint8_t>(a)))
            EXPECT_GT(std::abs(d.center().x - x_of(0.015f)), 1.0f) << a;
}

TEST_F(Transfer, a_peak_beyond_the_axes_draws_its_dot_and_marker_at_their_edges) {
    push(signal_frame(3.0f, 3.0f, 2.0f));  // input and stage beyond 2c, output beyond 1.45c
    draw();
    const auto newest = dots(255);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_NEAR(newest[0].center().x, kQRight, 0.1f);
    EXPECT_NEAR(newest[0].center().y, kQTop, 0.1f);
    const auto m = marker();
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->center().x, kQRight, 0.1f);
    EXPECT_NEAR(m->min.y, kQBottom + 1.0f, 1.0f);  // its apex's fringe reaches a little higher
    EXPECT_NEAR(m->max.y, kQBottom + 9.0f, 0.6f);
    EXPECT_TRUE(test::vertex_runs(ui_, ENVELOPE).empty());  // nothing taken before the stage
}

TEST_F(Transfer, the_envelope_taking_a_peak_from_one_and_a_half_to_one_point_two_is_marked_red) {
    push(signal_frame(1.5f, 1.2f, 1.0f));
    draw();
    const auto red = test::vertex_runs(ui_, ENVELOPE);
    ASSERT_EQ(red.size(), 1u);  // the segment and its dot, one after the other
    EXPECT_NEAR(red[0].box.min.x, x_of(1.2f) - 3.5f, 0.6f);
    EXPECT_NEAR(red[0].box.max.x, x_of(1.5f), 0.6f);
    EXPECT_NEAR(red[0].box.center().y, kQBottom + 5.0f, 0.6f);
    const auto m = marker();
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->center().x, x_of(1.5f), 0.1f);
    const auto newest = dots(255);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_NEAR(newest[0].center().x, x_of(1.2f), 0.1f);
    EXPECT_NEAR(newest[0].center().y, y_of(1.0f), 0.1f);
}

TEST_F(Transfer, an_empty_history_has_no_trail_and_no_marker) {
    draw();
    EXPECT_TRUE(dots(255).empty());
    EXPECT_FALSE(marker());
    EXPECT_TRUE(curve(STAGE));
}

}  // namespace
}  // namespace sorn::editor
