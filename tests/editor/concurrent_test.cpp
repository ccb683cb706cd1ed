// The editor's frames on one thread while the processor runs blocks on
// another, as in a host: parameter edits cross one way, meter frames the other.
// Draw lists only (no GL driver threads), so ThreadSanitizer sees all of it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

namespace sorn::editor {
namespace {

TEST(EditorWithAudio, frames_and_clicks_run_beside_the_audio_thread) {
    auto params = std::make_shared<plugin::ParameterSet>();
    plugin::Processor processor(params);
    ASSERT_TRUE(processor.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                                     framework::BufferConfig{48000.0f, 1, 256}));
    SornEditor editor(params, processor.exchange(), UpdateHooks{});
    auto setter = std::make_shared<test::RecordingSetter>(*params);
    framework::gui::GuiContext ui;
    editor.build(ui, setter);
    editor.set_open(true);  // as the window shell does while a window exists

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        std::uint32_t seed = 1;
        while (!stop.load()) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                l[i] = r[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            float* ch[] = {l.data(), r.data()};
            framework::AudioBuffer buffer{ch, 2, l.size()};
            processor.process(buffer);
            blocks.fetch_add(1);
        }
    });

    auto frame = [&] {
        ui.frame(1120, 720, 1.0f, 1.0 / 60, [&](framework::gui::GuiContext& g) { editor.draw(g); });
    };
    for (int i = 0; i < 60; ++i) {
        if (i == 10) {
            ui.pointer_moved(1120 - 522 + 180, 34);  // "Residual"
            ui.button(framework::gui::PointerButton::primary, true);
            ui.button(framework::gui::PointerButton::primary, false);
        }
        if (i == 30) {
            ui.pointer_moved(1120 - 206 + 142, 34);  // "Removed"
            ui.button(framework::gui::PointerButton::primary, true);
            ui.button(framework::gui::PointerButton::primary, false);
        }
        // The Drive knob's dial, dragged 40 points up over two frames.
        if (i == 40) {
            ui.pointer_moved(65, 522);
            ui.button(framework::gui::PointerButton::primary, true);
        }
        if (i == 41) ui.pointer_moved(65, 502);
        if (i == 42) ui.pointer_moved(65, 482);
        if (i == 43) ui.button(framework::gui::PointerButton::primary, false);
        frame();
    }
    // Enough audio for frames to exist, however the threads were scheduled.
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    frame();

    EXPECT_EQ(params->mode_value(), dsp::Mode::Residual);
    EXPECT_EQ(params->listen_value(), plugin::ListenSource::Removed);
    EXPECT_EQ(setter->calls.size(), 6u + 4u);  // two clicks, and the drag's begin, 2 sets, end
    EXPECT_FLOAT_EQ(params->drive.unmodulated_plain(), 4.8f);
    const std::size_t expected =
        std::min<std::size_t>(1500, static_cast<std::size_t>(blocks.load()) * 256 / 192);
    EXPECT_EQ(editor.with_state([](EditorState& s) { return s.history.size(); }), expected);
}

}  // namespace
}  // namespace sorn::editor
