// The control panel: where its regions stand for a window, what its cards
// show and which of their controls answer, drawn off-screen at full size.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "editor_harness.h"
#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/gestures.h"
#include "sorn/editor/knob.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/readouts.h"
#include "sorn/editor/state.h"
#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

using Kind = test::RecordingSetter::Kind;
using Call = test::RecordingSetter::Call;

// Plain edges in the order left, top, right, bottom, so that an expected rectangle can be written
// as a braced list of four numbers in the tables below.
struct Box {
    float left, top, right, bottom;
};

// The tolerance is half of a hundredth, to suit figures written with two decimals. The checks do
// not stop the test, so a wrong rectangle reports all of its wrong edges at once, under the
// region's name.
void expect_rect(const Rect& r, Box b, const char* what) {
    EXPECT_NEAR(r.min.x, b.left, 0.005f) << what;
    EXPECT_NEAR(r.min.y, b.top, 0.005f) << what;
    EXPECT_NEAR(r.max.x, b.right, 0.005f) << what;
    EXPECT_NEAR(r.max.y, b.bottom, 0.005f) << what;
}

// The heights add up from the top: the band runs from 130 to 430, a gap of 12 follows, and the
// cards run from 442 to 704, which leaves 16 below them.
TEST(LayoutRegions, the_default_window_gives_the_table_to_the_hundredth) {
    const LayoutRegions r = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
    EXPECT_FLOAT_EQ(r.band_height, 300.0f);
    EXPECT_FLOAT_EQ(r.transfer_side, 300.0f);
    // The width the three cards share: 1120 less margins of 16 on both sides and two gaps of 12.
    // The level and stage cards take 356.44 of it, the envelope card 351.12, and the three sum to
    // 1064.
    EXPECT_FLOAT_EQ(r.card_width, 1064.0f);
    expect_rect(r.header, {0, 12, 1120, 56}, "header");
    expect_rect(r.flow, {16, 66, 1104, 118}, "flow");
    expect_rect(r.scope, {16, 130, 648, 430}, "scope");
    expect_rect(r.transfer, {660, 130, 960, 430}, "transfer");
    expect_rect(r.meters, {972, 130, 1104, 430}, "meters");
    expect_rect(r.level_card, {16, 442, 372.44f, 704}, "level");
    expect_rect(r.envelope_card, {384.44f, 442, 735.56f, 704}, "envelope");
    expect_rect(r.stage_card, {747.56f, 442, 1104, 704}, "stage");
    // Inside the cards: content starts 12 in and 32 down, ends 12 in and 10 up.
    expect_rect(r.envelope_switch, {687.56f, 450, 723.56f, 470}, "envelope switch");
    expect_rect(r.detector_view, {396.44f, 606, 723.56f, 694}, "detector view");
    // The law and residual rectangles overlap from y 606 to 694. layout_regions knows only the
    // window and not the mode, so it gives both places whichever of the two is drawn.
    expect_rect(r.law_view, {851.56f, 474, 1092, 694}, "law view");
    expect_rect(r.residual_view, {759.56f, 606, 1092, 694}, "residual view");
    expect_rect(r.residual_warning, {954, 449, 1092, 469}, "warning");
}

// The cards keep their height of 262 (622 to 884), so the 180 added to the window's height go to
// the band: 300 becomes 480. The transfer view's side stops at 360 and only its width follows that
// cap; its rectangle still spans the band's full height.
TEST(LayoutRegions, a_taller_window_caps_the_transfer_view_and_the_scope_takes_the_rest) {
    const LayoutRegions r = layout_regions(Rect{ImVec2(0, 0), ImVec2(1400, 900)});
    EXPECT_FLOAT_EQ(r.band_height, 480.0f);
    EXPECT_FLOAT_EQ(r.transfer_side, 360.0f);
    // The scope's right edge is what remains when the fixed parts are taken off from the right:
    // 1384 - 132 for the meters, - 12, - 360 for the transfer view, - 12 gives 868.
    expect_rect(r.scope, {16, 130, 868, 610}, "scope");
    expect_rect(r.transfer, {880, 130, 1240, 610}, "transfer");
    expect_rect(r.meters, {1252, 130, 1384, 610}, "meters");
    expect_rect(r.level_card, {16, 622, 466.24f, 884}, "level");
    expect_rect(r.envelope_card, {478.24f, 622, 921.76f, 884}, "envelope");
    expect_rect(r.stage_card, {933.76f, 622, 1384, 884}, "stage");
}

// Both windows are 1120 by 720 and differ only in origin, so a region has to move by exactly (100,
// 50). One left edge and one bottom edge per region show the shift; sizes are covered by the
// tables above.
TEST(LayoutRegions, follow_the_window_origin) {
    const LayoutRegions a = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
    const LayoutRegions b = layout_regions(Rect{ImVec2(100, 50), ImVec2(1220, 770)});
    for (auto member : {&LayoutRegions::flow, &LayoutRegions::scope, &LayoutRegions::transfer,
                        &LayoutRegions::meters, &LayoutRegions::level_card,
                        &LayoutRegions::envelope_card, &LayoutRegions::stage_card,
                        &LayoutRegions::detector_view, &LayoutRegions::residual_warning}) {
        EXPECT_NEAR((b.*member).min.x - (a.*member).min.x, 100.0f, 1e-3f);
        EXPECT_NEAR((b.*member).max.y - (a.*member).max.y, 50.0f, 1e-3f);
    }
}

// The sign goes only when the rounded text is zero: -0.004 at two decimals gives "0.00", while
// -0.06 at one decimal still rounds to "-0.1". 0.125 is exact in binary and lies halfway between
// two results, so it goes to the even digit and reads "0.12".
TEST(Readouts, fixed_decimals_never_show_a_negative_zero) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{-1.5, 2, "-1.50"}, {-0.004, 2, "0.00"},   {-0.0, 1, "0.0"}, {-1e-12, 2, "0.00"},
                 {-0.06, 1, "-0.1"}, {1234.5, 1, "1234.5"}, {4.5, 1, "4.5"},  {0.125, 2, "0.12"}};
    for (const auto& c : cases)
        EXPECT_EQ(fixed_text(c.value, c.decimals), c.text) << c.value;
}

// The three figures build on one another. The untouched level is the threshold, -1.5; the ceiling
// adds the buffer of 1 dB, -0.5; the level at the output adds the output gain of -2, which gives
// -2.5.
TEST(Readouts, level_rows_at_defaults_and_with_follow_buffer) {
    plugin::ParameterSet params;
    LevelReadouts r = level_readouts(plugin::chain_settings(params), params);
    EXPECT_EQ(r.untouched, "-1.50 dBFS");
    EXPECT_EQ(r.ceiling, "-0.50 dBFS");
    EXPECT_EQ(r.at_output, "at the output -2.50 ·");

    // With follow on, the output gain counts as minus the buffer, here -1 in place of -2, so the
    // ceiling of -0.5 reads -1.5 at the output. The readouts are text made at the call, so they
    // are asked for again after a change.
    params.out_follow.set_value(true);
    r = level_readouts(plugin::chain_settings(params), params);
    EXPECT_EQ(r.at_output, "at the output -1.50 ·");

    // A ceiling at exactly 0 dBFS after the output: no "-0.00".
    params.out_follow.set_value(false);
    params.threshold.set_plain(-3.0f);
    params.buffer.set_plain(3.0f);
    params.output.set_plain(0.0f);
    r = level_readouts(plugin::chain_settings(params), params);
    EXPECT_EQ(r.ceiling, "0.00 dBFS");
    EXPECT_EQ(r.at_output, "at the output 0.00 ·");
}

// The note holds nothing for topologies 0 and 1. For index 2 it runs from the threshold to two
// steps above it: -1.5 + 2 × 3 = 4.5, and below -12 + 2 × 0.5 = -11.
TEST(Readouts, the_cascade_note_gives_the_first_and_last_threshold_only_for_cascade) {
    plugin::ParameterSet params;
    params.step.set_plain(3.0f);
    for (std::uint32_t t : {0u, 1u}) {
        params.topology.set_index(t);
        EXPECT_FALSE(cascade_note(plugin::chain_settings(params), params)) << t;
    }
    params.topology.set_index(2);
    EXPECT_EQ(cascade_note(plugin::chain_settings(params), params), "-1.5 → 4.5 dBFS");
    params.threshold.set_plain(-12.0f);
    params.step.set_plain(0.5f);
    EXPECT_EQ(cascade_note(plugin::chain_settings(params), params), "-12.0 → -11.0 dBFS");
}

TEST(LiveBandLevels, only_for_a_running_per_band_detector_with_a_frame) {
    plugin::ParameterSet params;
    plugin::FrameHistory history;
    params.detector.set_index(1);
    // The detector already splits into bands here, but the history is empty, so there are no
    // levels to give.
    EXPECT_FALSE(live_band_levels(plugin::chain_settings(params), history));
    plugin::MeterFrame older, newest;
    // Larger than the newest frame's 0.25 and pushed first, so a result that took the maximum or
    // the oldest frame would show up as 9.
    older.low_max = 9.0f;
    newest.low_max = 0.25f;
    newest.mid_max = 0.5f;
    newest.high_max = 0.75f;
    history.push_back(older);
    history.push_back(newest);
    const auto bands = live_band_levels(plugin::chain_settings(params), history);
    ASSERT_TRUE(bands);
    EXPECT_EQ(bands->low, 0.25f);
    EXPECT_EQ(bands->mid, 0.5f);
    EXPECT_EQ(bands->high, 0.75f);

    // The history still holds its frames from here on, so an empty answer can come only from the
    // settings: first from the envelope being off, then from the other detector.
    params.env_on.set_value(false);
    EXPECT_FALSE(live_band_levels(plugin::chain_settings(params), history));
    params.env_on.set_value(true);
    params.detector.set_index(0);
    EXPECT_FALSE(live_band_levels(plugin::chain_settings(params), history));
}

// Runs the gesture functions without any drawing. The setter is built from params_ and therefore
// has to be declared after it.
class Gestures : public ::testing::Test {
protected:
    plugin::ParameterSet params_;
    test::RecordingSetter setter_{params_};
    // The calls one complete gesture leaves in the recording: begin, a single set, end. Only the
    // set carries a value; begin and end are recorded with 0.
    std::vector<Call> gesture_of(const framework::Param& p, float v) {
        return {{Kind::begin, &p, 0.0f}, {Kind::set, &p, v}, {Kind::end, &p, 0.0f}};
    }
};

// Choices are sent as normalized values. The law has four variants, so index 2 becomes 2/3 and the
// last one is 1. Index 7 is clamped to that last variant and does not run past the range.
TEST_F(Gestures, a_law_index_selects_its_variant_and_one_past_the_end_the_last) {
    set_choice_gesture(setter_, params_.law, 2);
    EXPECT_EQ(setter_.calls, gesture_of(params_.law, 2.0f / 3.0f));
    EXPECT_EQ(params_.law_value(), dsp::Law::FirmKnee);
    setter_.calls.clear();
    set_choice_gesture(setter_, params_.law, 7);
    EXPECT_EQ(setter_.calls, gesture_of(params_.law, 1.0f));
}

// The recording setter also writes to the parameters, which is why a second toggle sees the
// flipped value and turns it back. The calls are cleared between comparisons because the list
// keeps growing.
TEST_F(Gestures, the_flow_clicks_flip_envelope_and_mode_each_time) {
    toggle_bool_gesture(setter_, params_.env_on);
    EXPECT_EQ(setter_.calls, gesture_of(params_.env_on, 0.0f));
    toggle_bool_gesture(setter_, params_.env_on);
    EXPECT_TRUE(params_.env_on.value());

    setter_.calls.clear();
    toggle_mode_gesture(setter_, params_);
    EXPECT_EQ(setter_.calls, gesture_of(params_.mode, 1.0f));
    EXPECT_EQ(params_.mode_value(), dsp::Mode::Residual);
    setter_.calls.clear();
    toggle_mode_gesture(setter_, params_);
    EXPECT_EQ(setter_.calls, gesture_of(params_.mode, 0.0f));
}

// Draws the whole panel off-screen and works it with a pointer. Tests change a parameter or send
// input, draw so that a frame takes it in, and then look at the painted shapes, the recorded
// setter calls or the parameters themselves.
class Panel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] { draw_main_layout(ui_.ui(), *params_, setter_, state_, 48000.0f); });
    }
    const LayoutRegions& regions() const { return regions_; }
    // The dial centre of knob i of a card's row of n knobs whose top is
    // `row_top` below the card's content top.
    ImVec2 dial(const Rect& card, int i, int n, float row_top) const {
        // Knobs stand 82 apart, with the dial centre 37 right of the knob's left edge and 48 below
        // the row's top. The first level knob: the content starts at (28, 474) and the row at
        // about x 34.2, so its dial is near (71.2, 522). Rows in the envelope and stage cards
        // start 32 lower in the content.
        const Rect c = card_content(card);
        const float left = knob_row_start(c, n);
        return ImVec2(left + static_cast<float>(i) * 82.0f + 37.0f, c.min.y + row_top + 48.0f);
    }
    // The point 41 below the dial centre, on the knob's number. A click there opens the text entry
    // when the knob accepts input.
    ImVec2 value_row(const Rect& card, int i, int n, float row_top) const {
        const ImVec2 d = dial(card, i, n, row_top);
        return ImVec2(d.x, d.y + 26.0f + 6.0f + 9.0f);
    }
    // A positive dy drags upwards, since y grows downwards on screen. The press gets a frame of
    // its own before the pointer moves, so the knob is grabbed at its dial, and the frames after
    // the release let it end its gesture.
    void drag(ImVec2 at, float dy) {
        ui_.move(at.x, at.y);
        ui_.ui().button(framework::gui::PointerButton::primary, true);
        draw();
        ui_.move(at.x, at.y - dy);
        draw();
        ui_.ui().button(framework::gui::PointerButton::primary, false);
        draw(2);
    }
    // Knob discs (32 across) at rest whose centre lies in r.
    int discs_in(const Rect& r) const {
        // Card backgrounds are painted in CARD as well; the width test keeps them out of the
        // count.
        int n = 0;
        for (const auto& s : ui_.shapes(CARD))
            if (std::abs(s.width() - 32.0f) < 1.0f && r.contains(s.center())) ++n;
        return n;
    }
    // A shape belongs to r by its centre, so one that merely reaches over the edge is left out.
    // Alpha is part of the colour: NEUTRAL at alpha 120 is not found when NEUTRAL is asked for.
    std::vector<test::Shape> shapes_in(Color colour, const Rect& r) const {
        std::vector<test::Shape> found;
        for (const auto& s : ui_.shapes(colour))
            if (r.contains(s.center())) found.push_back(s);
        return found;
    }

    // Declared first because the setter and the state are built from it, and members are
    // constructed in the order of their declaration. All three thus work on the same parameters.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    test::RecordingSetter setter_{*params_};
    EditorState state_{params_, nullptr, UpdateHooks{}};
    test::OffscreenUi ui_{1120, 720};
    LayoutRegions regions_ = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
};

TEST_F(Panel, the_cards_and_live_views_are_painted_where_the_regions_say_at_either_size) {
    for (const auto& [w, h] : {std::pair{1120, 720}, {1400, 900}}) {
        // A surface of its own for the size under test; the fixture's ui_ stays at 1120 by 720.
        // The parameters, setter and state are shared by both rounds.
        test::OffscreenUi ui(w, h);
        ASSERT_TRUE(ui.ok());
        const LayoutRegions r = layout_regions(Rect{ImVec2(0, 0), ImVec2(float(w), float(h))});
        for (int i = 0; i < 3; ++i)
            ui.frame([&] { draw_main_layout(ui.ui(), *params_, setter_, state_, 48000.0f); });
        std::vector<test::Shape> cards;
        // Knob discs share this colour but are only 32 high, while the cards are 262 and the views
        // at least 300, so the height tells them apart.
        for (const auto& s : ui.shapes(CARD))
            if (s.height() > 200.0f) cards.push_back(s);
        // In drawing order: the scope, the transfer view and the meters, then the cards.
        const Rect expected[] = {r.scope,      r.transfer,      r.meters,
                                 r.level_card, r.envelope_card, r.stage_card};
        // Has to stop the test on a mismatch, because the loop below indexes cards by the expected
        // count.
        ASSERT_EQ(cards.size(), std::size(expected)) << w;
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_NEAR(cards[i].min.x, expected[i].min.x, 0.01f) << w << " card " << i;
            EXPECT_NEAR(cards[i].min.y, expected[i].min.y, 0.01f) << w << " card " << i;
            EXPECT_NEAR(cards[i].max.x, expected[i].max.x, 0.01f) << w << " card " << i;
            EXPECT_NEAR(cards[i].max.y, expected[i].max.y, 0.01f) << w << " card " << i;
        }
    }
    // Painting by itself must not touch a parameter, or opening the window would write changes to
    // the host.
    EXPECT_TRUE(setter_.calls.empty());
}

TEST_F(Panel, the_level_knobs_stand_side_by_side_and_turn_their_own_parameter) {
    draw(3);
    EXPECT_EQ(discs_in(regions().level_card), 4);
    const framework::FloatParam* order[] = {&params_->drive, &params_->threshold, &params_->buffer,
                                            &params_->output};
    for (int i = 0; i < 4; ++i) {
        setter_.calls.clear();
        // The recording is cleared before this drag, so its first call names the knob that was
        // really under the pointer.
        drag(dial(regions().level_card, i, 4, 0), 10);
        ASSERT_FALSE(setter_.calls.empty()) << i;
        EXPECT_EQ(setter_.calls.front().param, order[i]) << i;
    }
}

TEST_F(Panel, with_follow_buffer_the_output_knob_shows_minus_the_buffer_and_is_inert) {
    params_->out_follow.set_value(true);
    params_->buffer.set_plain(1.0f);
    draw(3);
    const ImVec2 out = dial(regions().level_card, 3, 4, 0);
    // A square of 60 around the dial. The neighbouring dial is 82 away, so its shapes stay
    // outside.
    const Rect around{ImVec2(out.x - 30, out.y - 30), ImVec2(out.x + 30, out.y + 30)};
    // Arc in NEUTRAL at alpha 120, pointer in TEXT_DIM, nothing in NEUTRAL.
    const auto arcs = shapes_in(with_alpha(NEUTRAL, 120), around);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_EQ(shapes_in(TEXT_DIM, around).size(), 1u);
    EXPECT_TRUE(shapes_in(NEUTRAL, around).empty());
    // -1 dB on 24..6 is normalized 23/30: the arc ends past the top, to the right.
    EXPECT_GT(arcs[0].max.x, out.x + 10.0f);

    // Three ways of changing a knob are tried in turn: a drag, two quick clicks on the dial, and a
    // click on the number, which must not open a text entry.
    drag(out, 30);
    ui_.click(out.x, out.y);
    draw(2);
    ui_.click(out.x, out.y);
    draw(2);
    const ImVec2 v = value_row(regions().level_card, 3, 4, 0);
    ui_.click(v.x, v.y);
    draw(2);
    EXPECT_EQ(knob_entry(ui_.ui(), params_->output), nullptr);
    EXPECT_TRUE(setter_.calls.empty());
    // The parameter keeps its own -2 dB while the knob shows -1: the shown value is derived from
    // the buffer and is not written back.
    EXPECT_EQ(params_->output.unmodulated_plain(), -2.0f);
}

// Switching the envelope off mutes its knobs and veils the detector view, yet the choice of
// detector above them has to keep working.
TEST_F(Panel, with_the_envelope_off_its_knobs_are_muted_and_inert_but_the_detector_switches) {
    params_->env_on.set_value(false);
    draw(3);
    const Rect& card = regions().envelope_card;
    for (int i = 0; i < 3; ++i) {
        const ImVec2 d = dial(card, i, 3, 32);
        const Rect around{ImVec2(d.x - 30, d.y - 30), ImVec2(d.x + 30, d.y + 30)};
        EXPECT_FALSE(shapes_in(MUTED, around).empty()) << i;
        EXPECT_TRUE(shapes_in(ENVELOPE, around).empty()) << i;
        drag(d, 20);
    }
    // Checked before the click on "Per band" below, which records calls of its own.
    EXPECT_TRUE(setter_.calls.empty());
    // The veil over the detector view.
    const auto veils = ui_.shapes(with_alpha(BG, 170));
    ASSERT_EQ(veils.size(), 1u);
    EXPECT_NEAR(veils[0].min.y, regions().detector_view.min.y, 0.01f);
    EXPECT_NEAR(veils[0].max.x, regions().detector_view.max.x, 0.01f);

    const Rect c = card_content(card);
    ui_.click(c.min.x + 180, c.min.y + 13);  // "Per band"
    draw(3);
    EXPECT_EQ(params_->detector_value(), dsp::Detector::PerBand);
    EXPECT_EQ(discs_in(card), 2);  // Attack and Periods

    params_->env_on.set_value(true);
    draw(3);
    EXPECT_TRUE(ui_.shapes(with_alpha(BG, 170)).empty());
    setter_.calls.clear();
    // The per-band row has two knobs where the other detector has three, and a shorter row is
    // centred anew, so the position is worked out for n = 2. Index 1 is then Periods.
    drag(dial(card, 1, 2, 32), 20);
    ASSERT_FALSE(setter_.calls.empty());
    EXPECT_EQ(setter_.calls.front().param, &params_->periods);
}

TEST_F(Panel, the_envelope_switch_in_the_title_line_turns_the_envelope_off) {
    draw(3);
    const Rect& s = regions().envelope_switch;
    // Near the middle of the switch, which is 36 by 20.
    ui_.click(s.min.x + 17, s.min.y + 9);
    draw(3);
    EXPECT_FALSE(params_->env_on.value());
    // One click is one whole gesture of begin, set and end, so the value stands at index 1.
    ASSERT_EQ(setter_.calls.size(), 3u);
    EXPECT_EQ(setter_.calls[1], (Call{Kind::set, &params_->env_on, 0.0f}));
}

// One setting of the stage card and what it should show. Mode 0 is the saturator and 1 the
// residual; topology 0 is single, 1 series and 2 cascade.
struct StageCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t topology;
    int knobs;
    bool warning;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

class StageCard : public Panel, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageCard, shows_its_knob_row_and_the_warning_only_in_residual_mode) {
    params_->mode.set_index(GetParam().mode);
    params_->topology.set_index(GetParam().topology);
    draw(3);
    EXPECT_EQ(discs_in(regions().stage_card), GetParam().knobs);
    // The warning's text, in ENVELOPE_LIGHT, in the card's title line.
    const Rect title{ImVec2(regions().residual_warning.min.x, regions().stage_card.min.y),
                     ImVec2(regions().stage_card.max.x, regions().stage_card.min.y + 32)};
    EXPECT_EQ(!shapes_in(ENVELOPE_LIGHT, title).empty(), GetParam().warning);
    // Hovers over the place of the warning in the cases without one too, where no tooltip may
    // open.
    ui_.move(regions().residual_warning.max.x - 20, regions().residual_warning.center().y);
    draw(2);
    EXPECT_EQ(ui_.tooltip_open(), GetParam().warning);
}

// The saturator case selects topology 2 on purpose: it still has one knob, so the cascade row
// depends on the mode as well as the topology. The names become part of the test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Editor, StageCard,
                         ::testing::Values(StageCase{"saturator", 0, 2, 1, false},
                                           StageCase{"single", 1, 0, 1, true},
                                           StageCase{"series", 1, 1, 1, true},
                                           StageCase{"cascade", 1, 2, 3, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A knob row that leaves room in its card stands in the middle of it; the
// Saturator card's one knob in the middle of the column left of the law view.
TEST_F(Panel, knob_rows_short_of_their_card_stand_centred_in_it) {
    struct Row {
        const char* name;
        std::uint32_t mode, topology, detector;
        Rect area;  // what the row is centred in
        int knobs;
    };
    const Rect level = card_content(regions().level_card);
    const Rect envelope = card_content(regions().envelope_card);
    const Rect stage = card_content(regions().stage_card);
    // 84 wide, from x 759.56 to 843.56, which leaves 8 before the law view starts at 851.56.
    const Rect column{stage.min, ImVec2(stage.min.x + 84, stage.max.y)};
    for (const Row& row :
         {Row{"level", 0, 0, 0, level, 4}, Row{"peak hold", 0, 0, 0, envelope, 3},
          Row{"per band", 0, 0, 1, envelope, 2}, Row{"single", 1, 0, 0, stage, 1},
          Row{"cascade", 1, 2, 0, stage, 3}, Row{"asymmetry", 0, 0, 0, column, 1}}) {
        params_->mode.set_index(row.mode);
        params_->topology.set_index(row.topology);
        params_->detector.set_index(row.detector);
        draw(3);
        std::vector<test::Shape> discs;
        for (const auto& s : ui_.shapes(CARD))
            if (std::abs(s.width() - 32.0f) < 1.0f && row.area.contains(s.center()))
                discs.push_back(s);
        ASSERT_EQ(discs.size(), static_cast<std::size_t>(row.knobs)) << row.name;
        // ImGui puts items on whole points.
        const float middle = (discs.front().center().x + discs.back().center().x) / 2;
        // The midpoint of the first and last disc is the middle of the row for any number of
        // knobs; with one knob both are the same disc.
        EXPECT_NEAR(middle, row.area.center().x, 1.0f) << row.name;
        // Neighbours are 82 apart, so four knobs span 246 and a single one 0.
        EXPECT_NEAR(discs.back().center().x - discs.front().center().x,
                    82.0f * static_cast<float>(row.knobs - 1), 0.01f)
            << row.name;
        // This knob is also centred vertically in its column; the other rows have a fixed top.
        if (std::string_view(row.name) == "asymmetry") {
            EXPECT_NEAR(discs.front().center().y, row.area.center().y, 1.0f);
        }
    }
}

TEST_F(Panel, the_cascade_row_turns_cutoff_2_and_step) {
    params_->mode.set_index(1);
    params_->topology.set_index(2);
    draw(3);
    const framework::FloatParam* order[] = {&params_->cutoff1, &params_->cutoff2, &params_->step};
    for (int i = 0; i < 3; ++i) {
        setter_.calls.clear();
        drag(dial(regions().stage_card, i, 3, 32), 10);
        ASSERT_FALSE(setter_.calls.empty()) << i;
        EXPECT_EQ(setter_.calls.front().param, order[i]) << i;
    }
}

// Count of the setter's calls of one kind on one parameter.
int count(const test::RecordingSetter& s, Kind kind, const framework::Param& p) {
    // Parameters are told apart by address, so p has to be the very object the setter was called
    // with.
    int n = 0;
    for (const auto& c : s.calls)
        if (c.kind == kind && c.param == &p) ++n;
    return n;
}

// A gesture that was begun must be ended exactly once, even when its knob stops being drawn while
// the button is held. A missing end would leave the host waiting, and a second one would not match
// any begin.
TEST_F(Panel, a_knob_that_leaves_the_card_mid_drag_ends_its_gesture_once) {
    params_->mode.set_index(1);
    params_->topology.set_index(2);
    draw(3);
    const ImVec2 at = dial(regions().stage_card, 2, 3, 32);
    ui_.move(at.x, at.y);
    ui_.ui().button(framework::gui::PointerButton::primary, true);
    draw();
    ui_.move(at.x, at.y - 10);
    draw();
    // The drag has to be under way at this point, begun and not yet ended, or the rest of the test
    // would prove nothing.
    ASSERT_EQ(count(setter_, Kind::begin, params_->step), 1);
    ASSERT_EQ(count(setter_, Kind::end, params_->step), 0);

    // Automation takes the Cascade row away while the pointer is still down.
    params_->topology.set_index(0);
    // In this frame the step knob is not drawn and cannot end its own gesture, so the end has to
    // come from the record of open gestures in state_, which is empty afterwards.
    draw();
    EXPECT_EQ(count(setter_, Kind::end, params_->step), 1);
    EXPECT_EQ(setter_.calls.back().kind, Kind::end);
    EXPECT_EQ(state_.gestures.open(), 0u);

    // Back again, the knob still remembers its drag and ends it: not twice.
    params_->topology.set_index(2);
    ui_.move(at.x, at.y - 20);
    draw();
    ui_.ui().button(framework::gui::PointerButton::primary, false);
    draw(2);
    // Moving on with the button still held must not start a second gesture, and the release must
    // not send another end.
    EXPECT_EQ(count(setter_, Kind::begin, params_->step), 1);
    EXPECT_EQ(count(setter_, Kind::end, params_->step), 1);

    // And a drag after that (past the double-click time) is a whole gesture
    // of its own.
    draw(30);
    setter_.calls.clear();
    drag(at, 10);
    EXPECT_EQ(count(setter_, Kind::begin, params_->step), 1);
    EXPECT_EQ(count(setter_, Kind::end, params_->step), 1);
    EXPECT_EQ(setter_.calls.back().kind, Kind::end);
}

TEST_F(Panel, a_value_typed_into_the_threshold_knob_reaches_the_parameter) {
    draw(3);
    const ImVec2 v = value_row(regions().level_card, 1, 4, 0);
    ui_.click(v.x, v.y);
    draw(2);
    // Stops here if the click opened no entry, since the keys below would then go nowhere.
    ASSERT_NE(knob_entry(ui_.ui(), params_->threshold), nullptr);
    for (char ch : std::string("-6"))
        ui_.ui().text(static_cast<char32_t>(ch));
    // The typed characters are taken in by a frame of their own before Enter commits them.
    draw();
    ui_.ui().key(framework::gui::Key::enter, true);
    ui_.ui().key(framework::gui::Key::enter, false);
    draw(2);
    EXPECT_EQ(params_->threshold.unmodulated_plain(), -6.0f);
    // Begin, set and end once: the value is sent when it is committed, not at each key.
    EXPECT_EQ(setter_.calls.size(), 3u);
}

}  // namespace
}  // namespace sorn::editor
