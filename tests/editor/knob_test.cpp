// One knob drawn off-screen and worked with the pointer and the keyboard as a
// user would, with a setter that records the gestures a host would see.
#include "sorn/editor/knob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "editor_harness.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

using Kind = test::RecordingSetter::Kind;
using Call = test::RecordingSetter::Call;
using framework::gui::Key;

// Fixture for one knob in a 240 × 160 off-screen window. Input given to ui_ reaches the knob when
// the next frame is drawn, so the tests alternate between input and draw(). setter_ keeps its
// calls for the whole test, and a check on them covers all that happened since SetUp.
class Knob : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test draws into a window
    // that did not come up.
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    // The knob's column has its top left at (10, 10): the dial's centre lies
    // 16 + 6 + 26 below, the value row 16 + 6 + 52 + 6 below.
    static constexpr float kX = 10 + 37, kDialY = 10 + 48, kValueY = 10 + 80 + 9;

    // The lambda reads param_, enabled_ and override_ anew in each frame. A test can change one of
    // them between two calls and the next frame shows it, as the tests that disable the knob part
    // way do.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] {
                // Set in each frame, because kX, kDialY and kValueY are worked out from this
                // corner. Moving the knob means changing all three with it.
                ImGui::SetCursorScreenPos(ImVec2(10, 10));
                knob(ui_.ui(), setter_, {*param_, "help", NEUTRAL, enabled_, override_});
            });
    }
    // Press on the dial, move up by each step in its own frame, release.
    void drag_up(std::initializer_list<float> steps, bool shift = false) {
        // Shift has to be down before the press, so that the whole drag runs at the fine rate.
        ui_.ui().modifiers(false, shift, false, false);
        float y = kDialY;
        ui_.move(kX, y);
        ui_.ui().button(framework::gui::PointerButton::primary, true);
        // A frame with the button down and no travel yet: the press lands on the dial before the
        // first step moves the pointer.
        draw();
        for (float dy : steps) {
            // Screen y runs down, so a positive step goes up and a negative one goes down. {30,
            // 30, -10} ends 50 points above the centre.
            y -= dy;
            ui_.move(kX, y);
            draw();
        }
        // The release comes at the height of the last step, so it adds no travel of its own.
        ui_.ui().button(framework::gui::PointerButton::primary, false);
        draw(2);
        // The modifiers stay as set until changed, so Shift is let go here for whatever the test
        // does next.
        ui_.ui().modifiers(false, false, false, false);
    }
    // The whole text arrives in a single frame. Each char is passed on as one code point, which
    // holds for ASCII only; a multi-byte character would come out as several wrong ones.
    void type(std::string_view text) {
        for (char ch : text)
            ui_.ui().text(static_cast<char32_t>(ch));
        draw();
    }
    // Works for an open entry as well as for moving the keyboard focus. Down and up are both given
    // before the first of the two frames.
    void press(Key key) {
        ui_.ui().key(key, true);
        ui_.ui().key(key, false);
        draw(2);
    }
    // The calls form exactly one gesture of `param_`; returns its sets.
    std::vector<float> one_gesture() {
        // Judges by position: the first call has to be the begin, the last the end, and all
        // between them sets. Two gestures in a row therefore fail at the first end. It looks at
        // all calls since the test began and compares with the param_ of this moment, so param_
        // must still be the parameter that was worked.
        std::vector<float> sets;
        // A begin, at least one set and an end. The check is not fatal: with no calls at all the
        // loop is skipped and the result is empty, so callers that index it assert its size first.
        EXPECT_GE(setter_.calls.size(), 3u);
        for (std::size_t i = 0; i < setter_.calls.size(); ++i) {
            const Call& c = setter_.calls[i];
            EXPECT_EQ(c.param, param_);
            const Kind expected = i == 0                          ? Kind::begin
                                  : i + 1 == setter_.calls.size() ? Kind::end
                                                                  : Kind::set;
            EXPECT_EQ(c.kind, expected) << i;
            // The values are normalized, 0 to 1, not in the parameter's own unit.
            if (c.kind == Kind::set) sets.push_back(c.value);
        }
        return sets;
    }

    // Has to stay above setter_ and param_: members are initialized in the order of declaration,
    // and both of those refer to it.
    plugin::ParameterSet params_;
    test::RecordingSetter setter_{params_};
    test::OffscreenUi ui_{240, 160};
    // Attack unless a test points it elsewhere, which it does before its first frame. The tests
    // that leave it alone count on attack's default of 3 ms.
    framework::FloatParam* param_ = &params_.attack;
    bool enabled_ = true;
    std::optional<float> override_;
};

// Without Shift 200 points cross the whole range, 0.005 a point, so 100 points give 0.5. With
// Shift it takes 1250 points, 0.0008 a point, so 100 points give 0.08.
struct DragCase {
    const char* id;
    bool shift;
    float expected;  // normalized, after 100 points upward from the minimum
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.id << (c.shift ? " with Shift" : "") << " to " << c.expected;
}

class KnobDrag : public Knob, public ::testing::WithParamInterface<DragCase> {};

TEST_P(KnobDrag, one_hundred_points_up_from_the_minimum_in_one_gesture) {
    // The cast gives null both for an unknown id and for a parameter that is not a FloatParam; the
    // assertion below catches either before the first frame dereferences it.
    param_ = dynamic_cast<framework::FloatParam*>(params_.find(GetParam().id));
    ASSERT_NE(param_, nullptr);
    // Set on the parameter itself and not through setter_, so the recorded calls are those of the
    // drag alone.
    param_->set_normalized(0.0f);
    draw(3);
    // The steps add up to 100. They are uneven on purpose of the check: the end value must depend
    // on the whole travel and not on how it is split into frames.
    drag_up({3, 10, 17, 20, 20, 20, 10}, GetParam().shift);
    one_gesture();
    // A small tolerance, as the value is the sum of seven rounded float steps.
    EXPECT_NEAR(param_->unmodulated_normalized(), GetParam().expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, KnobDrag,
    ::testing::Values(DragCase{"drive", false, 0.5f}, DragCase{"attack", false, 0.5f},
                      DragCase{"hold", true, 0.08f}, DragCase{"cutoff1", true, 0.08f}),
    [](const auto& case_info) {
        // GoogleTest allows only letters, digits and underscores in these names, and no two cases
        // may share one.
        return std::string(case_info.param.id) + (case_info.param.shift ? "_shift" : "");
    });

// Drive spans 24 dB, so 0.5 is 12 dB. It is left at its default, which has to be the minimum for
// two moves of 0.25 each to end there, and the comparison allows no rounding error.
TEST_F(Knob, drive_reaches_exactly_12_db_at_the_middle) {
    param_ = &params_.drive;
    draw(3);
    drag_up({50, 50});
    EXPECT_EQ(params_.drive.unmodulated_plain(), 12.0f);
}

TEST_F(Knob, a_drag_past_the_top_stops_there_and_turns_back_at_once) {
    param_ = &params_.drive;
    // 23 of 24 dB is 0.958 normalized, so the first 30 points, worth 0.15, already run into the
    // top.
    params_.drive.set_plain(23.0f);
    draw(3);
    // 60 points up would be 0.3 over the top; then 10 points down.
    drag_up({30, 30, -10});
    // All three moves send a set, even the second, which finds the value at the top already. An
    // overshoot that was kept would hold the third at 1.0 as well; since it is dropped, 10 points
    // down give 1.0 − 0.05 = 0.95, which is 22.8 dB.
    const std::vector<float> sets = one_gesture();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0], 1.0f);
    EXPECT_EQ(sets[1], 1.0f);
    EXPECT_FLOAT_EQ(sets[2], 0.95f);
    EXPECT_NEAR(params_.drive.unmodulated_plain(), 22.8f, 1e-5f);
}

TEST_F(Knob, a_drag_below_the_bottom_stops_there) {
    param_ = &params_.attack;
    draw(3);
    // 300 points down are 1.5 times the whole range, so the minimum of 0.1 ms is reached from any
    // starting value.
    drag_up({-300});
    EXPECT_EQ(params_.attack.unmodulated_plain(), 0.1f);
}

struct SnapCase {
    float travel_per_frame;
    float expected_percent;  // after five such frames with Shift
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.travel_per_frame << " points a frame to " << c.expected_percent << " %";
}

class KnobSnap : public Knob, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(KnobSnap, each_frame_of_a_fine_drag_starts_from_the_snapped_value) {
    param_ = &params_.asymmetry;
    draw(3);
    const float t = GetParam().travel_per_frame;
    // Five equal steps, each in a frame of its own, since the snap under test happens once a
    // frame.
    drag_up({t, t, t, t, t}, true);
    EXPECT_EQ(params_.asymmetry.unmodulated_plain(), GetParam().expected_percent);
}

// 1 % is 0.01 normalized, 12.5 points with Shift: under half of it a frame
// moves nothing, however many frames; a little over it moves 1 % each frame.
INSTANTIATE_TEST_SUITE_P(Editor, KnobSnap,
                         ::testing::Values(SnapCase{6.0f, 0.0f}, SnapCase{7.0f, 5.0f},
                                           SnapCase{13.0f, 5.0f}, SnapCase{19.0f, 10.0f}));

TEST_F(Knob, horizontal_movement_is_ignored_and_a_plain_click_opens_no_gesture) {
    draw(3);
    ui_.move(kX, kDialY);
    ui_.ui().button(framework::gui::PointerButton::primary, true);
    draw();
    // Still held, 40 points to the right at the same height: the vertical travel is zero, so there
    // is nothing to set and no begin either.
    ui_.move(kX + 40, kDialY);
    draw();
    ui_.ui().button(framework::gui::PointerButton::primary, false);
    draw(30);  // long enough that the next click makes no double click
    ui_.click(kX, kDialY);
    draw(30);
    EXPECT_TRUE(setter_.calls.empty());
}

TEST_F(Knob, double_clicking_threshold_sets_its_default_in_one_gesture) {
    param_ = &params_.threshold;
    // Away from the default of −1.5 dB, so that the double click has something to change.
    params_.threshold.set_plain(-9.0f);
    draw(3);
    ui_.click(kX, kDialY);
    // Two frames keep the clicks close enough to count as a double click; the 30 frames of the
    // test above keep them apart.
    draw(2);
    ui_.click(kX, kDialY);
    draw(3);
    const framework::Param* p = &params_.threshold;
    // Comparing the whole list also shows that the two single clicks added no calls. Threshold
    // runs from −24 to 0 dB, so −1.5 dB is 22.5 / 24 = 0.9375. The begin and the end carry no
    // value and are recorded with 0.
    EXPECT_EQ(
        setter_.calls,
        (std::vector<Call>{{Kind::begin, p, 0.0f}, {Kind::set, p, 0.9375f}, {Kind::end, p, 0.0f}}));
    EXPECT_EQ(params_.threshold.unmodulated_plain(), -1.5f);
}

TEST_F(Knob, clicking_the_value_opens_an_entry_with_the_value_without_unit) {
    draw(3);
    ui_.click(kX, kValueY);
    draw(2);
    // The pointer leads to the text of the open entry and is null while this parameter has none
    // open, which is how the tests here ask whether the entry is there.
    const std::string* text = knob_entry(ui_.ui(), params_.attack);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "3.00");
    EXPECT_TRUE(setter_.calls.empty());
    press(Key::escape);
    EXPECT_FALSE(knob_entry(ui_.ui(), params_.attack) != nullptr);
}

TEST_F(Knob, the_keyboard_reaches_the_value_row_and_opens_its_entry) {
    draw(3);
    // An empty spot clear of the knob. A click there must leave no focus outline, so the ring
    // found later comes from the arrow keys.
    ui_.click(200, 150);  // the window takes the keyboard
    draw(2);
    EXPECT_TRUE(ui_.shapes(ui_.focus_ring_colour()).empty());
    press(Key::down);  // onto the knob's rows
    press(Key::down);
    // Focus alone must not open the entry; that takes the activation below.
    EXPECT_EQ(knob_entry(ui_.ui(), params_.attack), nullptr);
    // The focused value row has the toolkit's outline.
    const auto rings = ui_.shapes(ui_.focus_ring_colour());
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].center().x, kX, 0.5f);
    EXPECT_NEAR(rings[0].center().y, kValueY, 0.5f);
    press(Key::space);  // ImGui's keyboard activation
    ASSERT_NE(knob_entry(ui_.ui(), params_.attack), nullptr);
    // The typed 7 replaces the 3.00 the entry opened with. Added to it, the text would read as
    // some other number.
    type("7");
    press(Key::enter);
    EXPECT_FLOAT_EQ(params_.attack.unmodulated_plain(), 7.0f);
    EXPECT_EQ(setter_.calls.size(), 3u);
}

struct TypedCase {
    // A pointer to member, because the cases are built before any fixture exists; the test applies
    // it to its own params_.
    framework::FloatParam plugin::ParameterSet::*param;
    const char* typed;
    float stored;  // exactly: the value typed, clamped and snapped
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << "\"" << c.typed << "\" stores " << c.stored;
}

class KnobTyped : public Knob, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(KnobTyped, typed_value_and_enter_store_exactly_that_value_in_one_gesture) {
    // The member access in GetParam().param binds tighter than the .* operator, so this reads the
    // pointer from the case first and then applies it to params_.
    param_ = &(params_.*GetParam().param);
    draw(3);
    ui_.click(kX, kValueY);
    draw(2);
    type(GetParam().typed);
    press(Key::enter);
    EXPECT_FALSE(knob_entry(ui_.ui(), *param_) != nullptr);
    const std::vector<float> sets = one_gesture();
    ASSERT_EQ(sets.size(), 1u);
    // Exact, where a drag allows for rounding: 7.3 typed has to come back as the float 7.3f. The
    // line below checks that the setter was given that same stored value.
    EXPECT_EQ(param_->unmodulated_plain(), GetParam().stored) << GetParam().typed;
    EXPECT_EQ(sets[0], param_->unmodulated_normalized());
}

// The cases cover spaces around the number, a plain value, a fraction, snapping (−3.004 goes to
// −3) and clamping (250 goes to the 100 ms maximum of hold).
INSTANTIATE_TEST_SUITE_P(Editor, KnobTyped,
                         ::testing::Values(TypedCase{&plugin::ParameterSet::attack, " 12 ", 12.0f},
                                           TypedCase{&plugin::ParameterSet::release, "500", 500.0f},
                                           TypedCase{&plugin::ParameterSet::drive, "7.3", 7.3f},
                                           TypedCase{&plugin::ParameterSet::threshold, "-3.004",
                                                     -3.0f},
                                           TypedCase{&plugin::ParameterSet::hold, "250", 100.0f}));

TEST_F(Knob, typing_right_after_the_click_reaches_the_entry) {
    draw(3);
    ui_.move(kX, kValueY);
    ui_.ui().button(framework::gui::PointerButton::primary, true);
    draw();
    ui_.ui().button(framework::gui::PointerButton::primary, false);
    draw();  // the entry opens in the frame of the release
    // No spare frame is drawn before the text, unlike in the other entry tests, so the entry must
    // take the keyboard in the very frame it opens or the first characters are lost.
    type("40");
    press(Key::keypad_enter);
    EXPECT_FLOAT_EQ(params_.attack.unmodulated_plain(), 40.0f);
}

// The ways to leave an entry without storing. Enter belongs here because text that is refused also
// closes it.
enum class Close { enter, escape, press_outside, press_on_the_dial };

struct CloseCase {
    const char* name;
    const char* typed;
    Close close;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class KnobEntryClose : public Knob, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(KnobEntryClose, closes_without_changing_anything) {
    draw(3);
    ui_.click(kX, kValueY);
    draw(2);
    // In the escape and press cases the text is a valid 12, so an entry that stored its text on
    // closing would show up as 12 ms instead of 3.
    type(GetParam().typed);
    switch (GetParam().close) {
        case Close::enter: press(Key::enter); break;
        case Close::escape: press(Key::escape); break;
        case Close::press_outside:
            ui_.click(200, 150);
            draw(2);
            break;
        case Close::press_on_the_dial:
            // This press lands on the part that would start a drag. It must close the entry and
            // still open no gesture.
            ui_.click(kX, kDialY);
            draw(2);
            break;
    }
    EXPECT_FALSE(knob_entry(ui_.ui(), params_.attack) != nullptr);
    EXPECT_TRUE(setter_.calls.empty());
    EXPECT_EQ(params_.attack.unmodulated_plain(), 3.0f);
    // Keys after it reach nothing.
    type("9");
    // Had the entry kept the keyboard, this Enter would store 9 and record three calls.
    press(Key::enter);
    EXPECT_TRUE(setter_.calls.empty());
}

// 12ms is refused for the missing space between number and unit, so it closes like text that is no
// number at all.
INSTANTIATE_TEST_SUITE_P(Editor, KnobEntryClose,
                         ::testing::Values(CloseCase{"refused_text", "abc", Close::enter},
                                           CloseCase{"unit_without_space", "12ms", Close::enter},
                                           CloseCase{"escape", "12", Close::escape},
                                           CloseCase{"press_outside", "12", Close::press_outside},
                                           CloseCase{"press_on_the_dial", "12",
                                                     Close::press_on_the_dial}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Knob, a_press_inside_the_open_entry_keeps_it_open) {
    draw(3);
    ui_.click(kX, kValueY);
    draw(2);
    type("2");
    // 20 points right of the centre is still within the entry, and may move the caret.
    ui_.click(kX + 20, kValueY);
    draw(2);
    EXPECT_TRUE(knob_entry(ui_.ui(), params_.attack) != nullptr);
    type("5");
    press(Key::enter);
    ASSERT_FALSE(setter_.calls.empty());
    // Wherever the click put the caret, 2 and 5 make 25 or 52. The 2 alone would stay below 3, so
    // this shows that the key typed after the click arrived.
    EXPECT_GT(params_.attack.unmodulated_plain(), 3.0f);
}

TEST_F(Knob, a_disabled_knob_ignores_drag_double_click_and_value_click) {
    enabled_ = false;
    draw(3);
    drag_up({20, 20});
    // The same spacing of two clicks that sets the default on an enabled knob.
    ui_.click(kX, kDialY);
    draw(2);
    ui_.click(kX, kDialY);
    draw(2);
    ui_.click(kX, kValueY);
    draw(2);
    EXPECT_FALSE(knob_entry(ui_.ui(), params_.attack) != nullptr);
    EXPECT_TRUE(setter_.calls.empty());
}

TEST_F(Knob, an_entry_opened_while_enabled_keeps_working_when_disabled) {
    draw(3);
    ui_.click(kX, kValueY);
    draw(2);
    // Disabling stops new input on the knob but does not take away an entry already open: its text
    // and Enter still store.
    enabled_ = false;
    type("20");
    press(Key::enter);
    EXPECT_FLOAT_EQ(params_.attack.unmodulated_plain(), 20.0f);
}

TEST_F(Knob, disabling_a_knob_mid_drag_closes_its_gesture) {
    draw(3);
    ui_.move(kX, kDialY);
    ui_.ui().button(framework::gui::PointerButton::primary, true);
    draw();
    ui_.move(kX, kDialY - 10);
    draw();
    // The button is never released here, so the end can come only from the knob noticing that it
    // is disabled. Without it a host would be left with an open gesture.
    enabled_ = false;
    ui_.move(kX, kDialY - 20);
    draw(2);
    ASSERT_FALSE(setter_.calls.empty());
    EXPECT_EQ(setter_.calls.back().kind, Kind::end);
    one_gesture();
}

TEST_F(Knob, hovering_the_dial_shows_the_help_and_lights_the_disc) {
    ui_.move(kX, kDialY);
    draw(3);
    EXPECT_TRUE(ui_.tooltip_open());
    // 8 left and 8 below is 11.3 from the centre, on the disc and inside the arc's radius of 21.
    // It lies in the direction the pointer takes at the minimum, where the pointer, reaching out
    // to 12, would cover it; attack at its default stands elsewhere.
    EXPECT_EQ(ui_.pixel(static_cast<int>(kX) - 8, static_cast<int>(kDialY) + 8), test::rgb(WIDGET));
    // Still on the knob but off the dial: the help and the lit disc belong to the dial alone.
    ui_.move(kX, kValueY);
    draw(2);
    EXPECT_FALSE(ui_.tooltip_open());
    EXPECT_EQ(ui_.pixel(static_cast<int>(kX) - 8, static_cast<int>(kDialY) + 8), test::rgb(CARD));
}

struct ColourCase {
    const char* name;
    Color accent;
    bool enabled;
    bool has_override;
    Color arc;
    Color mark;
    Color value_text;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

// The colours come from plain functions, so no window is needed and the Knob fixture is left out.
class KnobColourCases : public ::testing::TestWithParam<ColourCase> {};

TEST_P(KnobColourCases, arc_pointer_and_value_text) {
    const ColourCase& c = GetParam();
    // An override counts only while the knob is disabled: it then keeps the accent, at alpha 120,
    // where a disabled knob without one is MUTED. The value text is derived from the mark, not
    // from the accent.
    const KnobColours k = knob_colours(c.accent, c.enabled, c.has_override);
    EXPECT_EQ(k.arc, c.arc);
    EXPECT_EQ(k.mark, c.mark);
    EXPECT_EQ(knob_value_colour(k.mark), c.value_text);
}

INSTANTIATE_TEST_SUITE_P(Editor, KnobColourCases,
                         ::testing::Values(ColourCase{"enabled", STAGE, true, false, STAGE, TEXT,
                                                      Color{0xda, 0xda, 0xda}},
                                           ColourCase{"enabled_ignores_override", ACCENT, true,
                                                      true, ACCENT, TEXT, Color{0xda, 0xda, 0xda}},
                                           ColourCase{"override", NEUTRAL, false, true,
                                                      with_alpha(NEUTRAL, 120), TEXT_DIM,
                                                      Color{0x9f, 0x9f, 0x9f}},
                                           ColourCase{"disabled", ENVELOPE, false, false, MUTED,
                                                      TEXT_FAINT, Color{0x89, 0x89, 0x89}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The dial as painted: the pointer stands at the value's angle, the arc runs
// from the lower left and the track over the whole 270°.
TEST_F(Knob, the_pointer_and_arc_follow_the_value) {
    param_ = &params_.drive;
    for (float v : {0.25f, 0.5f, 1.0f}) {
        params_.drive.set_normalized(v);
        draw(2);
        // 225° less 270° for the whole range, in radians and counted anticlockwise from the right:
        // 0.25 gives 157.5°, 0.5 gives 90° (straight up) and 1 gives −45° (lower right). The sine
        // is subtracted below because screen y runs down.
        const float a = 3.926991f - 4.712389f * v;
        const auto pointers = ui_.shapes(TEXT);
        bool found = false;
        for (const auto& s : pointers) {
            // ImGui draws a line through pixel centres: half a point down and right.
            const ImVec2 tip(kX + 0.5f + 12.0f * std::cos(a), kDialY + 0.5f - 12.0f * std::sin(a));
            // The pointer runs from 4.2 to 12 points from the centre.
            const ImVec2 base(kX + 0.5f + 4.2f * std::cos(a), kDialY + 0.5f - 4.2f * std::sin(a));
            const float pad = 2.05f;  // half the 2-point width and the textured fringe
            // Other shapes may share the TEXT colour, so one that lies wholly within the padded
            // box of the expected line is enough.
            if (s.min.x >= std::min(tip.x, base.x) - pad &&
                s.max.x <= std::max(tip.x, base.x) + pad &&
                s.min.y >= std::min(tip.y, base.y) - pad &&
                s.max.y <= std::max(tip.y, base.y) + pad)
                found = true;
        }
        EXPECT_TRUE(found) << v;
        // The value arc in the accent: its box reaches the top of the circle
        // only once it has passed the top (v > 1/3). Thick lines are drawn
        // with a textured fringe: their boxes reach 2.5 beyond the path.
        const auto arcs = ui_.shapes(NEUTRAL);
        ASSERT_EQ(arcs.size(), 1u) << v;
        // The arc's radius is 21. At 0.5 it ends exactly at the top and at 1 it has gone past it,
        // so both boxes start 2.5 above the circle. At 0.25 it ends at 157.5°, about 8 above the
        // centre.
        if (v >= 0.5f) {
            EXPECT_NEAR(arcs[0].min.y, kDialY - 21.0f - 2.5f, 0.3f) << v;
        } else {
            EXPECT_GT(arcs[0].min.y, kDialY - 21.0f) << v;
        }
    }
    const auto track = ui_.shapes(CARD_EDGE);
    ASSERT_EQ(track.size(), 1u);
    // The 270° take in both the leftmost and the rightmost point of the circle, so the box is a
    // full diameter wide plus 2.5 of fringe on each side.
    EXPECT_NEAR(track[0].width(), 2 * 21.0f + 5.0f, 0.3f);
}

}  // namespace
}  // namespace sorn::editor
