// The explanatory views replay their pictures between changes: a frame that
// replays must be the frame that drawing everything gives, byte for byte.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor_harness.h"
#include "recording_setter.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/state.h"
#include "sorn/plugin/meters/meter_frame.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

// One editor as the layout draws it; `fresh` forgets the views' pictures
// before every frame, so it draws everything every time.
struct Editor {
    explicit Editor(bool draw_all) : fresh(draw_all) {}

    void frame() {
        if (fresh) state.drawings.clear();
        ui.frame([&] { draw_main_layout(ui.ui(), *params, setter, state, 48000.0f); });
    }
    std::uint64_t replays() const {
        std::uint64_t n = state.drawings.detector.replays() + state.drawings.law.replays() +
                          state.drawings.residual.replays();
        for (const auto& entry : state.drawings.dials)
            n += entry.second.replays();
        return n;
    }

    bool fresh;
    std::shared_ptr<plugin::ParameterSet> params = std::make_shared<plugin::ParameterSet>();
    test::RecordingSetter setter{*params};
    EditorState state{params, nullptr, UpdateHooks{}};
    test::OffscreenUi ui{1120, 720};
};

TEST(ViewDrawings, replayed_frames_equal_fully_drawn_ones_through_changes_and_hovers) {
    Editor cached(false), drawn(true);
    ASSERT_TRUE(cached.ui.ok()) << cached.ui.error();
    ASSERT_TRUE(drawn.ui.ok()) << drawn.ui.error();
    const LayoutRegions regions = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
    const ImVec2 law_centre((regions.law_view.min.x + regions.law_view.max.x) / 2,
                            (regions.law_view.min.y + regions.law_view.max.y) / 2);

    struct Step {
        const char* what;
        std::function<void(Editor&)> change;
    };
    const std::vector<Step> steps = {
        {"defaults", [](Editor&) {}},
        {"law", [](Editor& e) { e.params->law.set_index(2); }},
        {"asymmetry", [](Editor& e) { e.params->asymmetry.set_plain(0.4f); }},
        {"threshold", [](Editor& e) { e.params->threshold.set_plain(-4.0f); }},
        {"pointer over the law view", [&](Editor& e) { e.ui.move(law_centre.x, law_centre.y); }},
        {"pointer over a knob",
         [&](Editor& e) {
             const Rect c = card_content(regions.level_card);
             e.ui.move(c.min.x + 37.0f, c.min.y + 48.0f);
         }},
        {"pointer away", [](Editor& e) { e.ui.move(5.0f, 700.0f); }},
        {"follow buffer", [](Editor& e) { e.params->out_follow.set_value(true); }},
        {"release", [](Editor& e) { e.params->release.set_plain(400.0f); }},
        // More of the scope before the views: they replay further along the list.
        {"audio",
         [](Editor& e) {
             plugin::MeterFrame f;
             f.input_min = -1.4f;
             f.input_max = 1.2f;
             f.stage_peak = 1.1f;
             f.output_min = -0.9f;
             f.output_max = 0.9f;
             f.gain_min = 0.8f;
             f.output_gain = 1.0f;
             for (int i = 0; i < 40; ++i)
                 e.state.history.push_back(f);
         }},
        {"per-band detector, live bands",
         [](Editor& e) {
             e.params->detector.set_index(2);
             plugin::MeterFrame f;
             f.low_max = 0.3f;
             f.mid_max = 0.9f;
             f.high_max = 0.1f;
             e.state.history.push_back(f);
         }},
        {"envelope off", [](Editor& e) { e.params->env_on.set_value(false); }},
        {"residual mode", [](Editor& e) { e.params->mode.set_index(1); }},
        {"cascade", [](Editor& e) { e.params->topology.set_index(2); }},
        {"cutoff", [](Editor& e) { e.params->cutoff1.set_plain(300.0f); }},
    };
    for (const Step& step : steps) {
        for (Editor* e : {&cached, &drawn})
            step.change(*e);
        // The first frame after a change draws, the next ones replay.
        for (int frame = 0; frame < 3; ++frame) {
            cached.frame();
            drawn.frame();
            ASSERT_FALSE(drawn.ui.draw_bytes().empty());
            EXPECT_TRUE(cached.ui.draw_bytes() == drawn.ui.draw_bytes())
                << step.what << ", frame " << frame;
        }
    }
    EXPECT_EQ(drawn.replays(), 0u);
    // Every step's later frames replayed the two views on show and the knobs.
    EXPECT_GE(cached.replays(), 2u * (2u + 4u) * steps.size());
}

}  // namespace
}  // namespace sorn::editor
