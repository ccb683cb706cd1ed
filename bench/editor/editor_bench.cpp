#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorn/editor/detector_curves.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/theme.h"
#include "sorn/editor/views/detector_view.h"
#include "sorn/editor/views/law_view.h"
#include "sorn/editor/views/residual_view.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"
#include "sorn/framework/params/param.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"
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
    editor::SornEditor editor{
        params, processor.exchange(),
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
    for (int i = 0; i < 3; ++i)
        e.frame(ui);
    if (e.editor.with_state([](editor::EditorState& s) { return s.history.size(); }) != 1500)
        state.SkipWithError("the history is not full");
    for (auto _ : state)
        e.frame(ui);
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
    for (int i = 0; i < 3; ++i)
        e.frame(ui);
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
    for (int i = 0; i < 3; ++i)
        frame(ui, e.editor);
    for (auto _ : state)
        frame(ui, e.editor);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditorFrameDrawLists)->Unit(benchmark::kMicrosecond);

// The same in Residual mode with the cascade: the residual view in place of
// the law view, the per-band detector's bars in the Envelope card.
void BM_EditorFrameDrawListsResidual(benchmark::State& state) {
    Editor e;
    e.params->mode.set_index(1);
    e.params->topology.set_index(2);
    e.params->detector.set_index(1);
    framework::gui::GuiContext ui;
    e.editor.build(ui, std::make_shared<NoHost>());
    for (int i = 0; i < 3; ++i)
        frame(ui, e.editor);
    for (auto _ : state)
        frame(ui, e.editor);
}
BENCHMARK(BM_EditorFrameDrawListsResidual)->Unit(benchmark::kMicrosecond);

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
    for (int i = 0; i < 3; ++i)
        frame(ui, e.editor);
    for (auto _ : state) {
        gl->clear(0, 0, 0);
        frame(ui, e.editor);
        benchmark::DoNotOptimize(gl->read_rgba().size());
    }
    ui.shutdown_renderer();
    gl->release();
}
BENCHMARK(BM_EditorFrameRendered)->Unit(benchmark::kMicrosecond);

// The three explanatory views at their 1120 × 720 card places, drawn in one
// frame (draw lists only), with the per-band detector's live bars and the
// cascade's three curves: their share of a frame, the curves already cached.
void BM_ExplanatoryViews(benchmark::State& state) {
    framework::gui::GuiContext ui;
    editor::apply_theme(ui);
    plugin::ParameterSet params;
    params.detector.set_index(1);
    params.asymmetry.set_normalized(0.5f);
    params.topology.set_index(2);
    const dsp::ChainSettings s = plugin::chain_settings(params);
    std::optional<editor::DetectorCurves> curves;
    editor::refresh_detector_curves(curves, s.envelope);
    const editor::Rect law{ImVec2(851.56f, 474), ImVec2(1092, 694)};
    const editor::Rect detector{ImVec2(396.44f, 606), ImVec2(723.56f, 694)};
    const editor::Rect residual{ImVec2(759.56f, 606), ImVec2(1092, 694)};
    const auto views = [&](framework::gui::GuiContext& g) {
        if (!g.has_family(editor::kSemiboldFamily)) return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1120, 720));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        editor::refresh_detector_curves(curves, s.envelope);  // cached: a comparison
        benchmark::DoNotOptimize(editor::law_view(g, law, s));
        editor::detector_view(g, detector, *curves, std::array<float, 3>{0.3f, 0.9f, 0.1f},
                              static_cast<float>(s.threshold));
        editor::residual_view(g, residual, s, 48000.0f);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i)
        ui.frame(1120, 720, 1.0f, 1.0 / 60, views);
    for (auto _ : state)
        ui.frame(1120, 720, 1.0f, 1.0 / 60, views);
}
BENCHMARK(BM_ExplanatoryViews)->Unit(benchmark::kMicrosecond);

// A detector refresh at the longest simulated length (D = 2.86 s): two
// simulations of 137,280 envelope steps. Arg 0 peak hold, 1 per band.
void BM_DetectorRefreshLongest(benchmark::State& state) {
    dsp::EnvelopeSettings s;
    s.release = 2.0;
    s.hold = 0.1;
    s.detector = static_cast<dsp::Detector>(state.range(0));
    for (auto _ : state) {
        std::optional<editor::DetectorCurves> curves;
        benchmark::DoNotOptimize(editor::refresh_detector_curves(curves, s));
        benchmark::DoNotOptimize(curves->curve_50hz.data());
    }
}
BENCHMARK(BM_DetectorRefreshLongest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
