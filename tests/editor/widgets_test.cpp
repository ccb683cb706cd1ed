/*
 * Draws the segmented selector and the toggle switch offscreen and checks the shapes, pixels,
 * tooltips and parameter gestures that come out. Both fixtures own a parameter set, a setter that
 * records its calls and applies them to that set, and a UI; their draw() runs one frame with the
 * control at a fixed place. Input takes effect in the frames drawn after it, so a test clicks or
 * moves the pointer, draws, and then reads the UI, the recorded calls and the parameter. One
 * further test needs no UI and compares the tooltip texts with the variants.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "colour_print.h"
#include "editor_harness.h"
#include "sorn/editor/widgets.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

using Kind = test::RecordingSetter::Kind;

class Selectors : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test draws on a UI that
    // failed to start.
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    // One selector with its bar's top left at (10, 10).
    void draw(const framework::ChoiceParam& param, float width, Color fill) {
        ui_.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            segmented_selector(ui_.ui(), setter_, param, width, fill,
                               selector_descriptions(param.name()));
        });
    }

    // Declared before the setter, which is built from it: members are initialised in the order of
    // their declaration.
    plugin::ParameterSet params_;
    test::RecordingSetter setter_{params_};
    test::OffscreenUi ui_{400, 80};
};

TEST_F(Selectors, a_200_wide_law_selector_paints_46_by_22_fills_with_4_point_gaps) {
    for (std::uint32_t selected = 0; selected < 4; ++selected) {
        params_.law.set_index(selected);
        for (int i = 0; i < 3; ++i)
            draw(params_.law, 200, STAGE);
        const auto fills = ui_.shapes(STAGE);
        ASSERT_EQ(fills.size(), 1u) << selected;
        EXPECT_NEAR(fills[0].width(), 46.0f, 0.01f);
        EXPECT_NEAR(fills[0].height(), 22.0f, 0.01f);
        // Four segments share 200 points, 50 each, with the fill inset by 2 on both sides. Segment
        // 2 is filled from 10 + 100 + 2 = 112 to 158 and segment 3 would start at 162, which
        // leaves the gap of 4.
        EXPECT_NEAR(fills[0].min.x, 10.0f + 50.0f * static_cast<float>(selected) + 2.0f, 0.01f);
        EXPECT_NEAR(fills[0].min.y, 12.0f, 0.01f);
    }
    // The index was set on the parameter itself, so drawing the new selection must not send it
    // back as a gesture.
    EXPECT_TRUE(setter_.calls.empty());
}

struct FillCase {
    // The id given to ParameterSet::find, in lower case; the descriptions are looked up by the
    // parameter's name instead, such as "Mode".
    const char* selector;
    Color fill;
};

// GoogleTest finds this overload by argument type and uses it to print the case when a test fails.
void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.selector << " in ";
    PrintTo(c.fill, os);
}

// Selectors is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SelectedFill : public Selectors, public ::testing::WithParamInterface<FillCase> {};

TEST_P(SelectedFill, the_selected_segment_is_filled_with_the_given_colour_and_the_bar_with_card) {
    const auto* param =
        dynamic_cast<const framework::ChoiceParam*>(params_.find(GetParam().selector));
    ASSERT_NE(param, nullptr);
    for (int i = 0; i < 3; ++i)
        draw(*param, 240, GetParam().fill);
    EXPECT_EQ(ui_.pixel(10 + 2 + 3, 10 + 13),
              test::rgb(GetParam().fill));  // segment 0, beside its label
    // The bar ends at x = 250 and its last fill would end at 248, so x = 246 lies just inside the
    // last segment.
    EXPECT_EQ(ui_.pixel(10 + 240 - 4, 10 + 13),
              test::rgb(CARD));                           // an unselected, unhovered segment
    EXPECT_EQ(ui_.pixel(10 + 120, 10), test::rgb(LINE));  // the bar's outline, inside its edge
    EXPECT_EQ(ui_.pixel(10 + 240 + 1, 10 + 13), test::rgb(BG));  // the panel beyond it
}

// The detector comes twice with different colours: the fill is the caller's argument and does not
// follow from the parameter.
INSTANTIATE_TEST_SUITE_P(Editor, SelectedFill,
                         ::testing::Values(FillCase{"mode", STAGE}, FillCase{"listen", TEXT},
                                           FillCase{"detector", ENVELOPE},
                                           FillCase{"detector", MUTED},
                                           FillCase{"topology", STAGE}));

TEST_F(Selectors, clicking_residual_then_saturator_sends_one_gesture_each) {
    for (int i = 0; i < 3; ++i)
        draw(params_.mode, 240, STAGE);
    // Two segments of 120 meet at x = 130, so x = 190 is the middle of the second. The frames
    // drawn next deliver the click.
    ui_.click(10 + 180, 23);  // inside "Residual"
    for (int i = 0; i < 3; ++i)
        draw(params_.mode, 240, STAGE);
    const framework::Param* mode = &params_.mode;
    // The order matters as much as the count: the value has to arrive between begin and end. Only
    // the set call carries a value; the other two are recorded with 0.
    ASSERT_EQ(setter_.calls,
              (std::vector<test::RecordingSetter::Call>{
                  {Kind::begin, mode, 0.0f}, {Kind::set, mode, 1.0f}, {Kind::end, mode, 0.0f}}));
    EXPECT_EQ(params_.mode_value(), dsp::Mode::Residual);
    EXPECT_EQ(ui_.shapes(STAGE).at(0).min.x, 10.0f + 120.0f + 2.0f);

    // Cleared so that the click back is counted on its own.
    setter_.calls.clear();
    ui_.click(10 + 60, 23);
    for (int i = 0; i < 3; ++i)
        draw(params_.mode, 240, STAGE);
    ASSERT_EQ(setter_.calls.size(), 3u);
    EXPECT_EQ(setter_.calls[1].value, 0.0f);
    EXPECT_EQ(params_.mode_value(), dsp::Mode::Saturator);
}

TEST_F(Selectors, clicking_the_selected_segment_or_a_gap_sends_nothing) {
    for (int i = 0; i < 3; ++i)
        draw(params_.law, 200, STAGE);
    ui_.click(10 + 25, 23);  // "Tanh", already selected
    for (int i = 0; i < 3; ++i)
        draw(params_.law, 200, STAGE);
    ui_.click(10 + 50, 23);  // the gap between segments 0 and 1
    for (int i = 0; i < 3; ++i)
        draw(params_.law, 200, STAGE);
    // Checked once for both clicks, since a call from either would still be in the list.
    EXPECT_TRUE(setter_.calls.empty());
}

TEST_F(Selectors, the_envelope_being_off_only_changes_the_fill_not_the_clicks) {
    for (int i = 0; i < 3; ++i)
        draw(params_.detector, 200, MUTED);
    ui_.click(10 + 150, 23);
    for (int i = 0; i < 3; ++i)
        draw(params_.detector, 200, MUTED);
    EXPECT_EQ(params_.detector_value(), dsp::Detector::PerBand);
    // Exactly one fill means the selection moved to the clicked segment and left none behind on
    // the old one.
    EXPECT_EQ(ui_.shapes(MUTED).size(), 1u);
}

TEST_F(Selectors, a_hovered_segment_is_lit_and_explains_itself) {
    ui_.move(10 + 150, 23);  // "Per band", not selected
    for (int i = 0; i < 3; ++i)
        draw(params_.detector, 200, ENVELOPE);
    const auto lit = ui_.shapes(WIDGET);
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_NEAR(lit[0].min.x, 10.0f + 100.0f + 2.0f, 0.01f);
    EXPECT_TRUE(ui_.tooltip_open());
    EXPECT_FALSE(ui_.shapes(TEXT).empty());  // the hovered label is in TEXT

    // Outside the bar, which ends at x = 210, but still on the 400 by 80 canvas.
    ui_.move(300, 70);
    for (int i = 0; i < 2; ++i)
        draw(params_.detector, 200, ENVELOPE);
    EXPECT_TRUE(ui_.shapes(WIDGET).empty());
    EXPECT_FALSE(ui_.tooltip_open());
}

TEST(SelectorTexts, every_choice_parameter_has_one_description_per_variant) {
    plugin::ParameterSet params;
    // A variant added without a description fails here, but a new choice parameter is covered only
    // once it is added to this list.
    for (const framework::ChoiceParam* p :
         {&params.mode, &params.law, &params.detector, &params.topology, &params.listen}) {
        EXPECT_EQ(selector_descriptions(p->name()).size(), p->variants().size()) << p->name();
    }
    EXPECT_EQ(
        selector_descriptions("Mode")[1],
        "Excess low-passed and taken off: bass limited, treble passes, the ceiling can be crossed");
    // A name that belongs to no selector gives an empty list.
    EXPECT_TRUE(selector_descriptions("Drive").empty());
}

class Toggles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    ToggleResponse draw(Color on_colour = NEUTRAL) {
        ToggleResponse r;
        ui_.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            // The response is written through the captured reference while frame() runs, so draw()
            // returns that of the frame just drawn.
            r = toggle_switch(ui_.ui(), setter_, params_.out_follow, on_colour, "help");
        });
        return r;
    }

    plugin::ParameterSet params_;
    test::RecordingSetter setter_{params_};
    test::OffscreenUi ui_{120, 60};
};

TEST_F(Toggles, the_thumb_rests_left_on_widget_when_off_and_right_on_the_colour_when_on) {
    ToggleResponse r;
    for (int i = 0; i < 3; ++i)
        r = draw();
    EXPECT_FLOAT_EQ(r.rect.width(), 34.0f);
    EXPECT_FLOAT_EQ(r.rect.height(), 18.0f);
    // On a NEUTRAL track a light thumb would vanish: it turns dark.
    const Color thumb_off = TEXT_DIM, thumb_on = BG;
    ASSERT_EQ(ui_.shapes(thumb_off).size(), 1u);
    EXPECT_NEAR(ui_.shapes(thumb_off)[0].center().x, 20.0f + 9.0f, 0.01f);
    EXPECT_EQ(ui_.pixel(20 + 27, 20 + 9), test::rgb(WIDGET));

    params_.out_follow.set_value(true);  // from the host: the slide follows
    // The thumb slides over several frames; its position is compared to 0.01 of a point, so the
    // slide must have come to rest first.
    for (int i = 0; i < 30; ++i)
        r = draw();
    std::vector<test::Shape> thumbs;  // BG also fills the panel behind
    for (const test::Shape& s : ui_.shapes(thumb_on))
        if (s.width() < 20.0f) thumbs.push_back(s);
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_NEAR(thumbs[0].center().x, 20.0f + 34.0f - 9.0f, 0.01f);
    EXPECT_EQ(ui_.pixel(20 + 7, 20 + 9), test::rgb(NEUTRAL));
    EXPECT_TRUE(setter_.calls.empty());
}

TEST_F(Toggles, the_thumb_stands_out_from_its_track_in_every_state) {
    for (const Color on_colour : {NEUTRAL, ENVELOPE, STAGE}) {
        for (const bool on : {false, true}) {
            params_.out_follow.set_value(on);
            for (int i = 0; i < 30; ++i)
                draw(on_colour);
            // The thumb rests at x = 29 when off and 45 when on; the track is sampled at the
            // opposite end, at 49 or 25. Reading pixels keeps the test independent of which thumb
            // colour the switch picks for a track.
            const int thumb_x = on ? 20 + 25 : 20 + 9;
            const int track_x = on ? 20 + 5 : 20 + 29;
            const auto thumb = ui_.pixel(thumb_x, 29);
            const auto track = ui_.pixel(track_x, 29);
            const double ratio = contrast_ratio(Color{thumb[0], thumb[1], thumb[2]},
                                                Color{track[0], track[1], track[2]});
            // The contrast asked of the parts of a control (WCAG's non-text 3 : 1).
            EXPECT_GE(ratio, 3.0) << "track #" << std::hex << int{on_colour.r} << " on " << on;
        }
    }
}

TEST_F(Toggles, each_click_flips_once_even_faster_than_the_slide) {
    for (int i = 0; i < 3; ++i)
        draw();
    const framework::Param* p = &params_.out_follow;
    // Three clicks before a single frame has run: each is still one flip.
    for (int n = 0; n < 3; ++n)
        ui_.click(37, 29);
    // Three clicks are six button changes, so eight frames leave room for one change per frame.
    for (int i = 0; i < 8; ++i)
        draw();
    ASSERT_EQ(setter_.calls.size(), 9u);
    // Each flip starts from the value the one before it left: off to on, back to off, and on
    // again. Call 3n + 1 is the set between the begin and end of click n, so the values sit at
    // indices 1, 4 and 7.
    const float expected[] = {1.0f, 0.0f, 1.0f};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(setter_.calls[static_cast<std::size_t>(3 * n)],
                  (test::RecordingSetter::Call{Kind::begin, p, 0.0f}));
        EXPECT_EQ(setter_.calls[static_cast<std::size_t>(3 * n + 1)].value, expected[n]);
        EXPECT_EQ(setter_.calls[static_cast<std::size_t>(3 * n + 2)].kind, Kind::end);
    }
    EXPECT_TRUE(params_.out_follow.value());
}

}  // namespace
}  // namespace sorn::editor
