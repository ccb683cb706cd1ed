#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "sorn/editor/detector_curves.h"
#include "sorn/editor/mod.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"
#include "sorn/framework/params/param.h"
#include "sorn/plugin/lib/processor.h"
#include "sorn/plugin/params/parameter_set.h"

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

// A detector refresh at the longest simulated length (D = 2.86 s): two
// simulations of 137,280 envelope steps. Arg 0 peak hold, 1 per band.
void BM_DetectorRefreshLongest(benchmark::State& state) {
    dsp::EnvelopeSettings s;
    s.release = 2.0;
    s.hold = 0.1;
    s.detector = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        std::optional<editor::DetectorCurves> curves;
        benchmark::DoNotOptimize(editor::refresh_detector_curves(curves, s));
        benchmark::DoNotOptimize(curves->curve_50hz.data());
    }
}
BENCHMARK(BM_DetectorRefreshLongest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
