// The flow diagram: its readouts from the meters' latches and its own
// over-ceiling latch, the glow of the middle boxes, and its clicks.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "live_views_fixture.h"
#include "sorn/editor/views/flow_diagram.h"
#include "sorn/editor/views/level_meters.h"

namespace sorn::editor {
namespace {

using test::db;
using test::signal_frame;

// The region (16, 66)–(1104, 118): boxes 246.5 wide, 34 apart, centre line 92.
float box_left(int i) {
    return 16.0f + 280.5f * static_cast<float>(i);
}
constexpr float kBoxWidth = 246.5f, kCentre = 92.0f;

class Flow : public test::LiveViews {
protected:
    // The diagram and then the meters, in the layout's order.
    FlowClick draw(int frames = 1) {
        FlowClick click = FlowClick::none;
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] {
                in_region(test::kFlowRegion, "flow", [&] {
                    const FlowClick c = flow_diagram(ui_.ui(), test::kFlowRegion, display_,
                                                     history_, settings_, drive_db_);
                    if (c != FlowClick::none) click = c;
                });
                in_region(test::kMetersRegion, "meters",
                          [&] { level_meters(ui_.ui(), test::kMetersRegion, display_, history_); });
            });
        return click;
    }
    // The text drawn on box i's title or subtitle line.
    std::string line(int box, float y) {
        for (const test::DrawnText& t : texts())
            if (std::abs(t.min.x - (box_left(box) + 14.0f)) < 2.0f &&
                std::abs(t.center().y - y) < 4.0f)
                return t.text;
        return "(none)";
    }
    std::string subtitle(int box) { return line(box, kCentre + 9.0f); }
    std::string title(int box) { return line(box, kCentre - 8.0f); }

    // A filled or stroked shape of this colour covering box i.
    bool box_in(Color colour, int box) {
        for (const test::VertexRun& run : test::vertex_runs(ui_, colour)) {
            const test::Shape& s = run.box;
            if (std::abs(s.center().x - (box_left(box) + kBoxWidth / 2)) < 1.0f &&
                std::abs(s.center().y - kCentre) < 1.0f && s.width() > kBoxWidth - 4.0f)
                return true;
        }
        return false;
    }

    double drive_db_ = 0.0;
};

TEST_F(Flow, before_any_frame_the_boxes_rest_with_their_starting_readouts) {
    draw(2);
    EXPECT_EQ(title(0), "INPUT");
    EXPECT_EQ(title(1), "ENVELOPE");
    EXPECT_EQ(title(2), "SATURATOR");
    EXPECT_EQ(title(3), "OUTPUT");
    // A zero reads without a sign.
    EXPECT_EQ(subtitle(0), "0.0dBdrive");
    EXPECT_EQ(subtitle(1), "0.0dB");
    EXPECT_EQ(subtitle(2), "0.0dB");
    EXPECT_EQ(subtitle(3), "-∞dBFS");
    // At rest: CARD fills, outlines at 35 % of the way from grey 32.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(box_in(CARD, i)) << i;
    EXPECT_TRUE(box_in(Color{96, 37, 37}, 1));
    EXPECT_TRUE(box_in(Color{102, 78, 43}, 2));
    EXPECT_FALSE(ui_.tooltip_open());
}

TEST_F(Flow, readouts_follow_the_settings_and_the_drive) {
    drive_db_ = 12.0;
    settings_.mode = dsp::Mode::Residual;
    draw(2);
    EXPECT_EQ(subtitle(0), "+12.0dBdrive");
    EXPECT_EQ(title(2), "RESIDUAL");

    drive_db_ = -3.25;
    settings_.mode = dsp::Mode::Saturator;
    settings_.envelope_on = false;
    push(signal_frame(1, 1, 1, db(-3)));  // the envelope still glows when off
    draw();
    EXPECT_EQ(subtitle(0), "-3.2dBdrive");
    EXPECT_EQ(title(2), "SATURATOR");
    EXPECT_EQ(subtitle(1), "off");
    EXPECT_TRUE(box_in(CARD_EDGE, 1));          // outline of a box switched off
    EXPECT_TRUE(box_in(Color{71, 25, 25}, 1));  // half glow: blend(17, 0.275)
    bool dot = false;
    for (const test::VertexRun& run : test::vertex_runs(ui_, CARD_EDGE))
        if (std::abs(run.box.center().x - (box_left(1) + kBoxWidth - 16.0f)) < 0.1f &&
            std::abs(run.box.width() - 10.0f) < 0.1f)
            dot = true;
    EXPECT_TRUE(dot);
    for (const test::DrawnText& t : texts())
        if (t.text == "ENVELOPE" || t.text == "off") {
            EXPECT_EQ(t.colour, to_imgui(TEXT_FAINT));
        }
}

TEST_F(Flow, a_stage_taking_off_one_and_a_half_db_glows_at_half_strength) {
    push(signal_frame(0.8f, 0.8f * db(1.5f), 0.8f));
    draw();
    EXPECT_TRUE(box_in(Color{76, 57, 30}, 2));    // fill blend(17, 0.275)
    EXPECT_TRUE(box_in(Color{167, 121, 54}, 2));  // outline blend(32, 0.675)
    bool dot = false;
    for (const test::VertexRun& run : test::vertex_runs(ui_, Color{162, 118, 53}))
        if (std::abs(run.box.center().x - (box_left(2) + kBoxWidth - 16.0f)) < 0.1f) dot = true;
    EXPECT_TRUE(dot);  // status dot blend(32, 0.65)
    // The other boxes stay at rest.
    EXPECT_TRUE(box_in(CARD, 1));
    EXPECT_TRUE(box_in(CARD, 3));
}

TEST_F(Flow, one_over_the_ceiling_shows_for_one_window_then_the_reduction_returns) {
    ui_.set_frame_time(0.0625);
    // Ceiling 1.0: a single frame 1 dB over it, then 2 dB of stage reduction
    // under it.
    push(signal_frame(db(1), db(1), db(1)));
    std::vector<std::string> shown;
    for (int frame = 0; frame < 24; ++frame) {
        draw();
        shown.push_back(subtitle(2));
        push(signal_frame(0.9f, 0.9f * db(2), 0.9f));
    }
    int first = -1, count = 0;
    for (int i = 0; i < static_cast<int>(shown.size()); ++i)
        if (shown[static_cast<std::size_t>(i)] == "+1.0dBovertheceiling") {
            if (first < 0) first = i;
            ++count;
        }
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 8);  // from the next window boundary, at most 0.5 s later
    EXPECT_EQ(count, 8);  // for one window
    // The reduction's minus is U+2212.
    EXPECT_EQ(shown.back(), "−2.0dB");
    EXPECT_EQ(shown.front(), "0.0dB");
}

TEST_F(Flow, an_idle_chain_reads_zero_without_a_sign_in_every_box) {
    // Unity envelope gain and an untouched stage make reductions of -0.0 dB;
    // an output a hair under 0 dBFS rounds to a negative zero.
    ui_.set_frame_time(0.0625);
    for (int frame = 0; frame < 12; ++frame) {
        push(signal_frame(0.999f, 0.999f, 0.999f));
        draw();
    }
    EXPECT_EQ(subtitle(0), "0.0dBdrive");
    EXPECT_EQ(subtitle(1), "0.0dB");
    EXPECT_EQ(subtitle(2), "0.0dB");
    EXPECT_EQ(subtitle(3), "0.0dBFS");
    drive_db_ = 0.04;
    draw();
    EXPECT_EQ(subtitle(0), "0.0dBdrive");
    drive_db_ = 0.05;
    draw();
    EXPECT_EQ(subtitle(0), "+0.1dBdrive");
}

struct ClickCase {
    int box;
    FlowClick expected;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    const char* results[] = {"none", "envelope", "stage"};
    *os << "box " << c.box << " gives " << results[static_cast<int>(c.expected)];
}

class FlowClicks : public Flow, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(FlowClicks, a_click_on_a_box_gives_its_result_once) {
    draw(2);
    ui_.click(box_left(GetParam().box) + 60.0f, kCentre);
    EXPECT_EQ(draw(3), GetParam().expected);
    EXPECT_EQ(draw(3), FlowClick::none);
}

INSTANTIATE_TEST_SUITE_P(Editor, FlowClicks,
                         ::testing::Values(ClickCase{0, FlowClick::none},
                                           ClickCase{1, FlowClick::envelope},
                                           ClickCase{2, FlowClick::stage},
                                           ClickCase{3, FlowClick::none}));

TEST_F(Flow, the_keyboard_moves_between_the_boxes_and_activates_them) {
    draw(2);
    ui_.click(box_left(2) + 60.0f, kCentre);  // the click also gives it the focus
    EXPECT_EQ(draw(3), FlowClick::stage);
    ui_.move(5, 5);  // the pointer elsewhere
    auto press = [&](framework::gui::Key key) {
        ui_.ui().key(key, true);
        ui_.ui().key(key, false);
        return draw(3);
    };
    // The toolkit's focus outline: none after the click, around the box the
    // keyboard moved to afterwards: 2 points wide, 3 points out from its edge
    // (the shape's box takes in half the width and the half-point fringe).
    const Color ring_colour = ui_.focus_ring_colour();
    EXPECT_TRUE(ui_.shapes(ring_colour).empty());
    EXPECT_EQ(press(framework::gui::Key::left), FlowClick::none);  // to the ENVELOPE box
    const auto rings = ui_.shapes(ring_colour);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].min.x, box_left(1) - 4.5f, 0.1f);
    EXPECT_NEAR(rings[0].width(), kBoxWidth + 9.0f, 0.1f);
    EXPECT_EQ(press(framework::gui::Key::space), FlowClick::envelope);
    EXPECT_EQ(press(framework::gui::Key::right), FlowClick::none);
    EXPECT_EQ(press(framework::gui::Key::space), FlowClick::stage);
}

TEST_F(Flow, the_envelope_box_under_the_pointer_has_a_two_point_outline_and_a_tooltip) {
    draw(2);
    // Box 1 starts at x 296.5: a 1-point outline half covers pixel 297, a
    // 2-point one covers it whole.
    EXPECT_LT(ui_.pixel(297, 92)[0], 80);
    ui_.move(box_left(1) + 60.0f, kCentre);
    draw(2);
    EXPECT_TRUE(ui_.tooltip_open());
    EXPECT_NEAR(ui_.pixel(297, 92)[0], 96, 2);
    EXPECT_NEAR(ui_.pixel(297, 92)[1], 37, 2);
    // The stage box keeps its 1-point outline under the pointer.
    ui_.move(box_left(2) + 60.0f, kCentre);
    draw(2);
    EXPECT_TRUE(ui_.tooltip_open());
    EXPECT_LT(ui_.pixel(578, 92)[0], 80);
    EXPECT_LT(ui_.pixel(297, 92)[0], 80);
}

}  // namespace
}  // namespace sorn::editor
