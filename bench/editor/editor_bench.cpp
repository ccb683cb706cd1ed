#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "sorn/editor/mod.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"
#include "sorn/framework/params/param.h"
#include "sorn/plugin/lib/processor.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/tools/demo_signal.h"

namespace {

using namespace sorn;

struct NoHost final : framework::ParamSetter {
    void begin_edit(const framework::Param&) override {}
    void set_normalized(const framework::Param&, float) override {}
    void end_edit(const framework::Param&) override {}
};

struct Editor {
    std::shared_ptr<plugin::ParameterSet> params = std::make_shared<plugin::ParameterSet>();
    plugin::Processor processor{params};
    editor::SornEditor editor{params, processor.exchange(),
                              editor::UpdateHooks{[] {}, [] { return std::optional<std::string>("0.2.0"); }}};
};

void frame(framework::gui::GuiContext& ui, editor::SornEditor& e) {
    ui.frame(1120, 720, 1.0f, 1.0 / 60, [&](framework::gui::GuiContext& g) { e.draw(g); });
}

// An editor whose history is full: 1500 frames of the demo through the
// processor, the envelope limiter on and some asymmetry, so that every part
// of every live view has something to draw.
struct LiveEditor : Editor {
    LiveEditor() {
        params->env_on.set_normalized(1.0f);
        params->asymmetry.set_normalized(0.3f);
        params->drive.set_plain(4.0f);
        processor.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                             framework::BufferConfig{48000.0f, 1, 512});
        editor.set_open(true);
        const tools::DemoClip demo = tools::make_demo_clip();
        std::vector<float> l(512), r(512);
        for (std::size_t at = 0; at + 512 <= 1500 * 192 + 512; at += 512) {
            std::copy_n(demo.left.begin() + static_cast<std::ptrdiff_t>(at), 512, l.begin());
            std::copy_n(demo.right.begin() + static_cast<std::ptrdiff_t>(at), 512, r.begin());
            float* ch[] = {l.data(), r.data()};
            framework::AudioBuffer buffer{ch, 2, 512};
            processor.process(buffer);
        }
    }
    void frame(framework::gui::GuiContext& ui) { ::frame(ui, editor); }
};

// One whole editor frame with a full history and every live view, as draw
// lists.
void BM_EditorFrameLiveDrawLists(benchmark::State& state) {
    LiveEditor e;
    framework::gui::GuiContext ui;
    e.editor.build(ui, std::make_shared<NoHost>());
    for (int i = 0; i < 3; ++i) e.frame(ui);
    if (e.editor.with_state([](editor::EditorState& s) { return s.history.size(); }) != 1500)
        state.SkipWithError("the history is not full");
    for (auto _ : state) e.frame(ui);
    int vertices = 0;
    {
        framework::gui::ContextScope scope(ui.imgui());
        vertices = ImGui::GetDrawData()->TotalVtxCount;
    }
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_EditorFrameLiveDrawLists)->Unit(benchmark::kMicrosecond);

// The same frame painted by Mesa's software rasteriser.
void BM_EditorFrameLiveRendered(benchmark::State& state) {
    std::string error;
    auto gl = framework::gui::OffscreenGl::create(1120, 720, &error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    LiveEditor e;
    framework::gui::GuiContext ui;
    gl->make_current();
    ui.init_renderer();
    e.editor.build(ui, std::make_shared<NoHost>());
    for (int i = 0; i < 3; ++i) e.frame(ui);
    for (auto _ : state) {
        gl->clear(0, 0, 0);
        e.frame(ui);
        benchmark::DoNotOptimize(gl->read_rgba().size());
    }
    ui.shutdown_renderer();
    gl->release();
}
BENCHMARK(BM_EditorFrameLiveRendered)->Unit(benchmark::kMicrosecond);

// One editor frame as draw lists, without a renderer.
void BM_EditorFrameDrawLists(benchmark::State& state) {
    Editor e;
    framework::gui::GuiContext ui;
    e.editor.build(ui, std::make_shared<NoHost>());
    for (int i = 0; i < 3; ++i) frame(ui, e.editor);
    for (auto _ : state) frame(ui, e.editor);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditorFrameDrawLists)->Unit(benchmark::kMicrosecond);

// The same frame painted by OpenGL (Mesa's software rasteriser here).
void BM_EditorFrameRendered(benchmark::State& state) {
    std::string error;
    auto gl = framework::gui::OffscreenGl::create(1120, 720, &error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    Editor e;
    framework::gui::GuiContext ui;
    gl->make_current();
    ui.init_renderer();
    e.editor.build(ui, std::make_shared<NoHost>());
    for (int i = 0; i < 3; ++i) frame(ui, e.editor);
    for (auto _ : state) {
        gl->clear(0, 0, 0);
        frame(ui, e.editor);
        benchmark::DoNotOptimize(gl->read_rgba().size());
    }
    ui.shutdown_renderer();
    gl->release();
}
BENCHMARK(BM_EditorFrameRendered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
