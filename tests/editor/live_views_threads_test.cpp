// The live views fed by the processor playing the built-in demo in real time
// on a thread of its own, as a host's audio thread would, while the editor
// draws frames: the frames arrive and the readouts move. Draw lists only (no
// GL driver threads), so ThreadSanitizer sees all of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"
#include "sorn/tools/demo_signal.h"

namespace sorn::editor {
namespace {

TEST(LiveViewsWithAudio, the_views_move_while_the_demo_plays_in_real_time) {
    auto params = std::make_shared<plugin::ParameterSet>();
    plugin::Processor processor(params);
    constexpr std::size_t kBlock = 256;
    ASSERT_TRUE(processor.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                                     framework::BufferConfig{48000.0f, 1, kBlock}));
    SornEditor editor(params, processor.exchange(), UpdateHooks{});
    auto setter = std::make_shared<test::RecordingSetter>(*params);
    framework::gui::GuiContext ui;
    editor.build(ui, setter);
    editor.set_open(true);
    const tools::DemoClip demo = tools::make_demo_clip();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(kBlock), r(kBlock);
        const auto start = std::chrono::steady_clock::now();
        std::size_t position = 0;
        for (std::size_t block = 0; !stop.load(); ++block) {
            // Each block when its time comes, as a sound card asks for it.
            std::this_thread::sleep_until(
                start + std::chrono::microseconds(block * kBlock * 1000000 / 48000));
            for (std::size_t i = 0; i < kBlock; ++i, position = (position + 1) % demo.left.size()) {
                l[i] = demo.left[position];
                r[i] = demo.right[position];
            }
            float* ch[] = {l.data(), r.data()};
            framework::AudioBuffer buffer{ch, 2, kBlock};
            processor.process(buffer);
        }
    });

    std::set<float> out_latches;
    float scale = 1.0f;
    std::size_t frames = 0;
    bool moved = false;
    for (int i = 0; i < 900 && !moved; ++i) {
        ui.frame(1120, 720, 1.0f, 1.0 / 60, [&](framework::gui::GuiContext& g) { editor.draw(g); });
        editor.with_state([&](EditorState& s) {
            frames = s.history.size();
            out_latches.insert(s.meter_display.text[kMeterOut].latched);
            scale = s.meter_display.scope_scale;
            moved = frames >= 200 && out_latches.size() >= 4 &&
                    s.meter_display.bar[kMeterIn] > -36.0f &&
                    s.meter_display.text[kMeterStg].latched > 0.0f;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    stop = true;
    audio.join();

    EXPECT_TRUE(moved) << frames << " frames, " << out_latches.size() << " OUT readings";
    EXPECT_NE(scale, 1.0f);
}

}  // namespace
}  // namespace sorn::editor
