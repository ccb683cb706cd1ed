// The live views in the whole editor frame: the flow diagram's clicks become
// gestures, and the views move only while the window draws them.
#include <gtest/gtest.h>

#include <memory>

#include "editor_harness.h"
#include "frame_readback.h"
#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/painter.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

using Kind = test::RecordingSetter::Kind;
using Call = test::RecordingSetter::Call;

// Runs the whole editor over one parameter set. The test keeps the writing end of the frame ring,
// so a pushed frame reaches the views only through the exchange and a drawn frame.
class LiveEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_.ok()) << ui_.error();
        auto [writer, reader] = plugin::make_frame_ring();
        writer_ = std::make_unique<plugin::FrameWriter>(std::move(writer));
        editor_ = std::make_unique<SornEditor>(
            params_, std::make_shared<plugin::MeterExchange>(std::move(reader)), UpdateHooks{});
        ui_.with_gl([&] { editor_->build(ui_.ui(), setter_); });
        draw(3);
    }
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] { editor_->draw(ui_.ui()); }, false);
    }
    // Clicks the middle of flow box i (boxes 246.5 wide, 34 apart, from x 16).
    void click_box(int i) {
        // The step 280.5 is a box plus its gap, and 120 lands just left of the middle. Box 1 spans
        // 296.5 to 543 and is clicked at 416.5.
        ui_.click(16.0f + 280.5f * static_cast<float>(i) + 120.0f, 92.0f);
        draw(3);
    }

    // The setter is built from *params_, so the parameters must be declared first. The editor
    // comes last and is therefore destroyed before everything it was given.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    test::OffscreenUi ui_{1120, 720};
    std::unique_ptr<plugin::FrameWriter> writer_;
    std::unique_ptr<SornEditor> editor_;
};

TEST_F(LiveEditor, a_click_on_each_middle_box_of_the_flow_diagram_is_one_gesture) {
    const framework::Param* env = &params_->env_on;
    const framework::Param* mode = &params_->mode;
    ASSERT_TRUE(params_->env_on.value());
    click_box(1);
    // Comparing the whole list also rules out a second set or a stray begin. The envelope starts
    // on, so the one value set is 0.
    EXPECT_EQ(setter_->calls,
              (std::vector<Call>{
                  {Kind::begin, env, 0.0f}, {Kind::set, env, 0.0f}, {Kind::end, env, 0.0f}}));
    EXPECT_FALSE(params_->env_on.value());
    click_box(1);
    EXPECT_TRUE(params_->env_on.value());

    setter_->calls.clear();
    click_box(2);
    EXPECT_EQ(setter_->calls,
              (std::vector<Call>{
                  {Kind::begin, mode, 0.0f}, {Kind::set, mode, 1.0f}, {Kind::end, mode, 0.0f}}));
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Residual);
    click_box(2);
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Saturator);

    // Clearing first means that a call from either outer box would be the only entry.
    setter_->calls.clear();
    click_box(0);
    click_box(3);
    EXPECT_TRUE(setter_->calls.empty());
}

// Bypass and Listen "Removed" change what is heard, not what the views draw
// from: the OUTPUT box and the scope's title say it in their accent.
TEST_F(LiveEditor,
       the_output_box_and_the_scope_title_say_when_the_bypass_or_the_removed_signal_plays) {
    struct Case {
        bool bypass;
        std::uint32_t listen;
        const char* note;  // nullptr: the limited signal plays
    };
    const Rect flow = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)}).flow;
    const Rect scope = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)}).scope;
    for (const Case& c : {Case{false, 0, nullptr}, Case{true, 0, "bypassed"},
                          Case{false, 1, "removed signal"}, Case{true, 1, "bypassed"}}) {
        params_->bypass.set_value(c.bypass);
        params_->listen.set_index(c.listen);
        draw(2);
        const auto texts = test::drawn_texts(ui_);
        for (const char* note : {"bypassed", "removed signal"}) {
            const auto found = test::find_texts(texts, note);
            if (c.note == nullptr || std::string_view(note) != c.note) {
                EXPECT_TRUE(found.empty()) << note;
                continue;
            }
            ASSERT_EQ(found.size(), 2u) << note;
            for (const auto& t : found)
                EXPECT_EQ(t.colour, to_imgui(NEUTRAL)) << note;
            // In the OUTPUT box (the last quarter of the flow diagram) and
            // on the scope's title line.
            EXPECT_GT(found[0].min.x, flow.max.x - 246.5f);
            EXPECT_LT(found[0].max.y, flow.max.y);
            EXPECT_GT(found[1].min.x, scope.min.x + 60);
            EXPECT_NEAR(found[1].center().y, scope.min.y + 17, 2.0f);
        }
        // The note takes the place of the output level (no audio yet: -∞).
        EXPECT_EQ(test::find_texts(texts, "-\u221e dBFS").empty(), c.note != nullptr);
    }
}

TEST_F(LiveEditor, a_window_closed_mid_drag_ends_the_knobs_gesture) {
    // The Drive knob, first in the Level card.
    const Rect card = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)}).level_card;
    const Rect content = card_content(card);
    // With the level card at (16, 442) its content starts at (28, 474), which puts the pointer on
    // (65, 522).
    const ImVec2 at(content.min.x + 37.0f, content.min.y + 48.0f);
    editor_->set_open(true);
    ui_.move(at.x, at.y);
    ui_.ui().button(framework::gui::PointerButton::primary, true);
    draw();
    ui_.move(at.x, at.y - 10);
    draw();
    ASSERT_FALSE(setter_->calls.empty());
    ASSERT_EQ(setter_->calls.front(), (Call{Kind::begin, &params_->drive, 0.0f}));
    // The gesture must still be open here, or the end found after closing could have come from the
    // drag itself.
    ASSERT_NE(setter_->calls.back().kind, Kind::end);

    // The button is never released and no frame follows, so the end can only come from set_open
    // itself.
    editor_->set_open(false);
    EXPECT_EQ(setter_->calls.back(), (Call{Kind::end, &params_->drive, 0.0f}));
    EXPECT_FALSE(params_->editor_size()->is_open());
}

TEST_F(LiveEditor, the_views_step_only_on_drawn_frames_and_keep_their_state_for_a_new_window) {
    plugin::MeterFrame loud;
    loud.input_min = -1.0f;
    loud.input_max = 1.0f;
    loud.output_min = -0.9f;
    loud.output_max = 0.9f;
    loud.stage_peak = 1.0f;
    ASSERT_TRUE(writer_->push(loud));
    draw();
    const auto bar = [&] {
        return editor_->with_state([](EditorState& s) { return s.meter_display.bar[kMeterIn]; });
    };
    // A peak of 1.0 reads 0 dB, and a rising bar takes it in a single frame.
    EXPECT_FLOAT_EQ(bar(), 0.0f);
    const float before = bar();
    // No window draws: nothing moves, however long.
    ui_.with_gl([&] { editor_->build(ui_.ui(), setter_); });  // a window opens again
    EXPECT_FLOAT_EQ(bar(), before);
    // Only the input drops, to 0.1 or -20 dB. That is far below one frame's fall of a third of a
    // dB, so the rate decides the result: about -0.333.
    plugin::MeterFrame quiet = loud;
    quiet.input_min = -0.1f;
    quiet.input_max = 0.1f;
    ASSERT_TRUE(writer_->push(quiet));
    draw();
    // From where it was, one frame's fall at 20 dB/s.
    EXPECT_NEAR(bar(), before - 20.0f / 60.0f, 1e-4f);
}

}  // namespace
}  // namespace sorn::editor
