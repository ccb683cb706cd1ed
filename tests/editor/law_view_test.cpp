// The law view in the Saturator card at 1120 × 720: its curves, and which law
// pointing and clicking pick.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "draw_probe.h"
#include "editor_harness.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/views/law_view.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

// The stage card's content, right of the Asymmetry knob.
const Rect kLawRect{ImVec2(851.56f, 474.0f), ImVec2(1092.0f, 694.0f)};
constexpr std::size_t kPoints = 161;

using Curve = std::vector<ImVec2>;

float distance(const Curve& c, ImVec2 p) {
    float best = INFINITY;
    for (ImVec2 q : c)
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
    return best;
}

class LawView : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    // One frame with the view in a child area of its size, as the layout
    // places it; returns what the view returned.
    std::optional<int> draw() {
        std::optional<int> result;
        ui_.frame([&] {
            ImGui::SetCursorScreenPos(kLawRect.min);
            ImGui::BeginChild("##stage-law", ImVec2(kLawRect.width(), kLawRect.height()), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            ImGui::SetCursorScreenPos(kLawRect.min);
            drawn_ = test::DrawnVertices::capture(
                [&] { result = law_view(ui_.ui(), kLawRect, settings()); });
            ImGui::EndChild();
        });
        return result;
    }
    // Frames enough for the fonts; then the results of a click's frames.
    std::vector<int> click(ImVec2 p) {
        ui_.move(p.x, p.y);
        for (int i = 0; i < 3; ++i)
            draw();
        ui_.click(p.x, p.y);
        std::vector<int> results;
        for (int i = 0; i < 3; ++i)
            if (auto r = draw()) results.push_back(*r);
        return results;
    }
    float width_of(const char* text, FontId font) {
        float w = 0;
        ui_.frame([&] { w = text_size(ui_.ui(), text, font).x; });
        return w;
    }
    dsp::ChainSettings settings() const { return plugin::chain_settings(params_); }

    // The four curves as drawn, by law index.
    std::vector<Curve> curves() const {
        const int current = static_cast<int>(settings().law);
        const auto dim = drawn_.line_points(with_alpha(TEXT_DIM, 110));
        const auto lit = drawn_.line_points(STAGE);  // its name, then the curve
        std::vector<Curve> out;
        std::size_t next_dim = 0;
        for (int i = 0; i < 4; ++i) {
            const auto& from = i == current ? lit : dim;
            const std::size_t at = i == current ? lit.size() - kPoints : kPoints * next_dim++;
            out.emplace_back(from.begin() + static_cast<long>(at),
                             from.begin() + static_cast<long>(at + kPoints));
        }
        return out;
    }

    plugin::ParameterSet params_;
    test::OffscreenUi ui_{1120, 720};
    test::DrawnVertices drawn_;
};

TEST_F(LawView,
       at_the_defaults_the_curves_follow_the_identity_to_the_threshold_and_stay_under_the_ceiling) {
    for (int i = 0; i < 3; ++i)
        draw();
    ASSERT_EQ(drawn_.line_points(with_alpha(TEXT_DIM, 110)).size(), 3 * kPoints);
    const auto c = curves();
    const auto ceiling = drawn_.box(with_alpha(ENVELOPE, 150));
    ASSERT_TRUE(ceiling);
    const float ceiling_y = ceiling->center().y - 0.5f;  // AddLine strokes half a point in
    // The identity: from the plot's bottom left (input and output axes start
    // at the same value) through its slope of the axis spans, 6.5 w across
    // and 2.75 w up.
    const float left = kLawRect.min.x + 10, right = kLawRect.max.x - 10;
    const float top = kLawRect.min.y + 10, bottom = kLawRect.max.y - 18;
    const float slope = (bottom - top) / 2.75f / ((right - left) / 6.5f);
    const float threshold_x = left + 1.5f / 6.5f * (right - left);
    for (std::size_t k = 0; k < kPoints; ++k) {
        const ImVec2 p = c[0][k];
        for (int law = 1; law < 4; ++law) {
            if (p.x <= threshold_x) {
                EXPECT_EQ(c[law][k].y, p.y) << law << " at " << k;
            }
            EXPECT_GE(c[law][k].y, ceiling_y) << law << " at " << k;  // screen y runs down
        }
        EXPECT_GE(p.y, ceiling_y);
        if (p.x <= threshold_x) {
            EXPECT_NEAR(p.y, bottom - (p.x - left) * slope, 0.01f) << k;
        }
    }
    // Past the knee the laws part (k = 60 is about one width above T).
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_GT(std::fabs(c[a][60].y - c[b][60].y), 1.0f);
    EXPECT_EQ(drawn_.count(with_alpha(STAGE, 140)), 0u);  // no asymmetry, no negative crests
    EXPECT_EQ(drawn_.count(with_alpha(STAGE, 170)), 0u);
}

// Drawn over the others, the current law is never washed out where the
// curves run together, whichever it is.
TEST_F(LawView, the_current_law_is_drawn_after_every_other_law) {
    for (std::uint32_t law = 0; law < 4; ++law) {
        params_.law.set_index(law);
        for (int i = 0; i < 3; ++i)
            draw();
        const auto dim = drawn_.order(with_alpha(TEXT_DIM, 110));
        const auto lit = drawn_.order(STAGE);
        ASSERT_TRUE(dim && lit) << law;
        // The name comes before the curves; the current curve ends the drawing.
        EXPECT_GT(lit->second, dim->second) << law;
        EXPECT_GE(lit->second - dim->second, 2 * kPoints) << law;
        EXPECT_EQ(drawn_.line_points(with_alpha(TEXT_DIM, 110)).size(), 3 * kPoints) << law;
    }
}

TEST_F(LawView, full_asymmetry_draws_negative_crests_flattening_at_three_tenths_of_the_width) {
    params_.asymmetry.set_normalized(1.0f);
    ASSERT_EQ(settings().asymmetry, 1.0);
    for (int i = 0; i < 3; ++i)
        draw();
    const auto negative = drawn_.line_points(with_alpha(STAGE, 140));
    ASSERT_EQ(negative.size(), kPoints);
    EXPECT_GT(drawn_.glyph_quads(with_alpha(STAGE, 170)), 10u);  // "negative crests"
    const float top = kLawRect.min.y + 10, bottom = kLawRect.max.y - 18;
    // Output axis from T − 1.5 w to T + 1.25 w: T + 0.3 w lies 1.8 of 2.75 up.
    EXPECT_NEAR(negative.back().y, bottom - 1.8f / 2.75f * (bottom - top), 0.05f);
    const auto own = curves()[0];
    for (std::size_t k = 0; k < kPoints; ++k)
        EXPECT_GE(negative[k].y, own[k].y) << k;
}

TEST_F(LawView, pointing_far_from_every_curve_names_nothing_and_a_click_picks_nothing) {
    for (int i = 0; i < 3; ++i)
        draw();
    const auto c = curves();
    const ImVec2 p(kLawRect.min.x + 30, kLawRect.min.y + 30);  // the empty top left
    for (const Curve& curve : c)
        ASSERT_GT(distance(curve, p), 12.0f);
    EXPECT_TRUE(click(p).empty());
    EXPECT_EQ(drawn_.count(TEXT), 0u);
}

TEST_F(LawView, pointing_near_smooth_while_tanh_is_current_names_it_and_a_click_picks_it) {
    for (int i = 0; i < 3; ++i)
        draw();
    const auto c = curves();
    // A point 5 from "Smooth", farther from the others: straight below one
    // of its points, where it runs under the rest.
    std::optional<ImVec2> near;
    for (std::size_t k = 60; k < kPoints && !near; ++k) {
        const ImVec2 p(c[3][k].x, c[3][k].y + 5.0f);
        if (std::fabs(distance(c[3], p) - 5.0f) < 0.01f && distance(c[0], p) > 6.0f &&
            distance(c[1], p) > 6.0f && distance(c[2], p) > 6.0f)
            near = p;
    }
    ASSERT_TRUE(near);
    EXPECT_EQ(click(*near), std::vector<int>{3});
    const auto name = drawn_.box(TEXT);
    ASSERT_TRUE(name);
    EXPECT_NEAR(name->width(), width_of("Smooth", proportional(11)), 2);
    // In a corner 8 from the pointer (above right first), clear of the curves
    // it would otherwise cross: here, under the pointer.
    const bool right = std::fabs(name->min.x - (near->x + 8)) < 1.5f;
    const bool left = std::fabs(name->max.x - (near->x - 8)) < 1.5f;
    EXPECT_TRUE(right || left);
    EXPECT_TRUE(name->max.y <= near->y - 7 || name->min.y >= near->y + 7);
    for (const Curve& curve : c)
        for (const ImVec2 q : curve)
            EXPECT_FALSE(q.x > name->min.x && q.x < name->max.x && q.y > name->min.y &&
                         q.y < name->max.y);
}

TEST_F(LawView, the_current_law_picks_itself_and_a_tie_goes_to_the_lower_index) {
    params_.law.set_index(3);
    for (int i = 0; i < 3; ++i)
        draw();
    auto c = curves();
    // On the current law's curve far up, where it is alone.
    EXPECT_EQ(click(c[3][150]), std::vector<int>{3});
    EXPECT_EQ(drawn_.count(TEXT), 0u);  // the current law is not named again
    // Below the threshold all four lie on one line: "Tanh" wins.
    c = curves();
    EXPECT_EQ(click(c[3][10]), std::vector<int>{0});
    EXPECT_GT(drawn_.count(TEXT), 0u);
}

TEST(LawViewInThePanel, a_click_on_firm_knee_is_one_gesture_on_law) {
    test::OffscreenUi ui(1120, 720);
    ASSERT_TRUE(ui.ok()) << ui.error();
    auto params = std::make_shared<plugin::ParameterSet>();
    auto setter = std::make_shared<test::RecordingSetter>(*params);
    SornEditor editor(params, nullptr, UpdateHooks{[] {}, [] { return std::nullopt; }});
    ui.with_gl([&] { editor.build(ui.ui(), setter); });
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            ui.frame([&] { editor.draw(ui.ui()); }, false);
    };
    frames(3);
    // "Tanh" is current: the dim curves are "Soft knee", "Firm knee", "Smooth".
    const auto dim = test::DrawnVertices(ui.vertices()).line_points(with_alpha(TEXT_DIM, 110));
    ASSERT_GE(dim.size(), 3 * kPoints);
    const Curve soft(dim.begin(), dim.begin() + kPoints);
    const Curve firm(dim.begin() + kPoints, dim.begin() + 2 * kPoints);
    const Curve smooth(dim.begin() + 2 * kPoints, dim.begin() + 3 * kPoints);
    std::optional<ImVec2> on_firm;
    for (std::size_t k = 40; k < kPoints && !on_firm; ++k)
        if (distance(soft, firm[k]) > 3 && distance(smooth, firm[k]) > 3) on_firm = firm[k];
    ASSERT_TRUE(on_firm);
    ASSERT_TRUE(kLawRect.contains(*on_firm));

    ui.move(on_firm->x, on_firm->y);
    frames(2);
    setter->calls.clear();
    ui.click(on_firm->x, on_firm->y);
    frames(3);
    const framework::Param* law = &params->law;
    using Kind = test::RecordingSetter::Kind;
    EXPECT_EQ(
        setter->calls,
        (std::vector<test::RecordingSetter::Call>{
            {Kind::begin, law, 0.0f}, {Kind::set, law, 2.0f / 3.0f}, {Kind::end, law, 0.0f}}));
    EXPECT_EQ(params->law.unmodulated_index(), 2u);
}

}  // namespace
}  // namespace sorn::editor
