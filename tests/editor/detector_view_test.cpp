// The detector view in the Envelope card at 1120 × 720: the two simulated
// curves, where their recoveries are labelled, and the live band bars.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "draw_probe.h"
#include "editor_harness.h"
#include "sorn/editor/views/detector_view.h"

namespace sorn::editor {
namespace {

// The Envelope card's content below its selector and knob row.
const Rect kDetectorRect{ImVec2(396.44f, 606.0f), ImVec2(723.56f, 694.0f)};
constexpr float kLeft = 396.44f + 42, kTop = 606.0f + 22, kBottom = 694.0f - 20;

class DetectorView : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    void draw(const dsp::EnvelopeSettings& s, std::optional<std::array<float, 3>> bands = {},
              float threshold = 0.84f) {
        std::optional<DetectorCurves> fresh;
        refresh_detector_curves(fresh, s);
        curves_ = *fresh;
        for (int i = 0; i < 3; ++i)
            ui_.frame([&] {
                ImGui::SetCursorScreenPos(kDetectorRect.min);
                drawn_ = test::DrawnVertices::capture(
                    [&] { detector_view(ui_.ui(), kDetectorRect, curves_, bands, threshold); });
                high_width_ = text_size(ui_.ui(), "2 kHz", proportional(10)).x;
                low_width_ = text_size(ui_.ui(), "50 Hz", proportional(10)).x;
                both_width_ = text_size(ui_.ui(), "50 Hz = 2 kHz", proportional(10)).x;
            });
    }

    // Where a curve has come back by half its deepest reduction after the
    // burst, for a plot of this right edge.
    std::optional<ImVec2> half_recovery(const std::vector<float>& c, float right) const {
        float deepest = 0;
        for (float g : c)
            deepest = std::min(deepest, 20 * std::log10(std::max(g, 1e-12f)));
        if (deepest > -0.3f) return std::nullopt;
        for (auto k = static_cast<std::size_t>(0.36f / curves_.step); k < c.size(); ++k) {
            if (20 * std::log10(std::max(c[k], 1e-12f)) > 0.5f * deepest) {
                const float x = kLeft + (right - kLeft) * (static_cast<float>(k) * curves_.step) /
                                            curves_.length;
                return ImVec2(x, kTop + (kBottom - kTop) * std::min(-0.5f * deepest / 7, 1.0f));
            }
        }
        return std::nullopt;
    }

    // Whether a legend whose first stroke ends at (stroke_right, y) (AddLine's
    // half point included) stands at one of the places tried around point p:
    // its text right-aligned 8 before p or starting 22 after it, level with p
    // or 9 above or below.
    static bool at_a_spot(float stroke_right, float y, ImVec2 p, float text_width) {
        const float text_left = stroke_right - 0.5f + 4;
        const bool left = std::fabs(text_left + text_width - (p.x - 8)) < 0.01f;
        const bool right = std::fabs(text_left - (p.x + 22)) < 0.01f;
        bool level = false;
        for (const float dy : {0.0f, -9.0f, 9.0f})
            level = level || std::fabs(y - 0.5f - (p.y + dy)) < 0.01f;
        return (left || right) && level;
    }

    test::OffscreenUi ui_{1120, 720};
    test::DrawnVertices drawn_;
    DetectorCurves curves_;
    float high_width_ = 0, low_width_ = 0, both_width_ = 0;
};

dsp::EnvelopeSettings per_band() {
    dsp::EnvelopeSettings s;
    s.detector = dsp::Detector::PerBand;
    return s;
}

TEST_F(DetectorView, peak_hold_curves_coincide_and_one_label_names_both_tones) {
    draw(dsp::EnvelopeSettings{});
    // One release for every frequency: the tones part only by where their
    // last crest falls, a few milliseconds.
    const float right = kDetectorRect.max.x - 8;
    const auto a = half_recovery(curves_.curve_50hz, right);
    const auto b = half_recovery(curves_.curve_2khz, right);
    ASSERT_TRUE(a && b);
    // Within 2 % of the time axis.
    EXPECT_LE(std::fabs(a->x - b->x), 0.02f * (right - kLeft));
    // The heavy 2 kHz curve, the light 50 Hz one, each with its legend stroke
    // left of "50 Hz = 2 kHz", whose right edge is 8 before the point.
    const auto heavy = drawn_.line_points(ENVELOPE);
    const auto light = drawn_.line_points(BLUSH);
    ASSERT_EQ(heavy.size(), 403u + 2);
    ASSERT_EQ(light.size(), 403u + 2);
    // The light stroke next to the text, the heavy one 14 further left.
    EXPECT_TRUE(at_a_spot(light[404].x, light[404].y, *b, both_width_));
    EXPECT_NEAR(heavy[404].x, light[404].x - 14, 0.01f);
    EXPECT_NEAR(heavy[403].y, light[404].y, 0.01f);
    // At the defaults the half recovery lies on the -3 dB line: the label
    // moves off it.
    const float minus_3 = kTop + (kBottom - kTop) * 3 / 7;
    EXPECT_GT(std::fabs(light[404].y - 0.5f - minus_3), 6.0f);
    EXPECT_EQ(drawn_.glyph_quads(TEXT_DIM), 9u);  // "50 Hz = 2 kHz"
    EXPECT_EQ(heavy.front().x, kLeft);
}

TEST_F(DetectorView, per_band_the_bass_recovers_later_and_each_tone_is_labelled) {
    draw(per_band());
    const float right = kDetectorRect.max.x - 8;
    const auto a = half_recovery(curves_.curve_50hz, right);
    const auto b = half_recovery(curves_.curve_2khz, right);
    ASSERT_TRUE(a && b);
    EXPECT_GT(a->x - b->x, 0.02f * (right - kLeft));
    const auto heavy = drawn_.line_points(ENVELOPE);
    const auto light = drawn_.line_points(BLUSH);
    ASSERT_EQ(heavy.size(), 403u + 2);
    ASSERT_EQ(light.size(), 403u + 2);
    // "2 kHz" tries first to end 8 before its point, "50 Hz" to start 22
    // after its own; both stand at one of their places.
    EXPECT_TRUE(at_a_spot(heavy[404].x, heavy[404].y, *b, high_width_));
    EXPECT_TRUE(at_a_spot(light[404].x, light[404].y, *a, low_width_));
    EXPECT_EQ(drawn_.glyph_quads(TEXT_DIM), 8u);  // "2 kHz" and "50 Hz"
}

TEST_F(DetectorView, an_attack_too_slow_to_reduce_0_3_db_draws_no_labels) {
    dsp::EnvelopeSettings s;
    s.attack = 60.0;
    draw(s);
    EXPECT_EQ(drawn_.line_points(ENVELOPE).size(), 403u);
    EXPECT_EQ(drawn_.line_points(BLUSH).size(), 403u);
    EXPECT_EQ(drawn_.glyph_quads(TEXT_DIM), 0u);
}

TEST_F(DetectorView, live_bands_take_room_at_the_right_and_a_band_over_the_threshold_turns_red) {
    draw(per_band());
    EXPECT_FALSE(drawn_.box(WIDGET));
    EXPECT_NEAR(drawn_.box(CARD_EDGE)->max.x, kDetectorRect.max.x - 8 + 0.5f, 0.01f);

    const float t = 0.84f;
    draw(per_band(), std::array<float, 3>{0.5f * t, 1.2f * t, 0.1f * t}, t);
    const float right = kDetectorRect.max.x - 8 - 48;
    EXPECT_NEAR(drawn_.box(CARD_EDGE)->max.x, right + 0.5f, 0.01f);
    const float h = kBottom - kTop, tick = kBottom - h / 1.5f;
    const auto column = [&](int k) {
        const float x = right + 12 + 12.0f * static_cast<float>(k);
        return Rect{ImVec2(x - 0.1f, kTop - 1), ImVec2(x + 8.1f, kBottom + 1)};
    };
    for (int k = 0; k < 3; ++k) {
        const auto well = drawn_.box(WIDGET, column(k));
        ASSERT_TRUE(well) << k;
        EXPECT_NEAR(well->min.y, kTop + 0.5f, 0.01f);  // solid vertices lie half a point in
    }
    const auto mid = drawn_.box(ENVELOPE, column(1));
    ASSERT_TRUE(mid);
    EXPECT_NEAR(mid->min.y, kBottom - h * 0.8f + 0.5f, 0.01f);
    EXPECT_LT(mid->min.y, tick);
    EXPECT_FALSE(drawn_.box(ENVELOPE, column(0)));
    const auto low = drawn_.box(TEXT_DIM, column(0));
    ASSERT_TRUE(low);
    EXPECT_NEAR(low->min.y, kBottom - h * 0.5f / 1.5f + 0.5f, 0.01f);
    const auto ticks = drawn_.box(TEXT);
    ASSERT_TRUE(ticks);
    EXPECT_NEAR(ticks->center().y, tick + 0.5f, 0.01f);
}

}  // namespace
}  // namespace sorn::editor
