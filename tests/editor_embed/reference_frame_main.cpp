// Writes the Linux build's frame of the reference state (reference_frame.h)
// as a PPM: the processor and the editor as a host runs them, drawn
// off-screen by Mesa through EGL.
#include <cstdio>
#include <memory>
#include <string>

#include "recording_setter.h"
#include "reference_frame.h"
#include "sorn/editor/editor.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

// Sets up an off-screen GL context, a processor and an editor sharing one parameter set, plays the
// demo audio through the processor, then draws a few frames and saves the pixels of the last. The
// editor is given the processor's exchange and is opened and built before the first block runs. A
// wrong argument count returns 2, a failed step returns 1 and a written file returns 0.
int main(int argc, char** argv) {
    using namespace sorn;
    namespace ref = test::reference;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.ppm\n", argv[0]);
        return 2;
    }
    std::string error;
    auto gl = framework::gui::OffscreenGl::create(ref::kWidth, ref::kHeight, &error);
    if (!gl) {
        std::fprintf(stderr, "no off-screen OpenGL: %s\n", error.c_str());
        return 1;
    }
    auto params = std::make_shared<plugin::ParameterSet>();
    plugin::Processor processor(params);
    const framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    if (!processor.initialize(stereo,
                              framework::BufferConfig{static_cast<float>(ref::kSampleRate), 1,
                                                      static_cast<std::uint32_t>(ref::kBlock)})) {
        std::fprintf(stderr, "the processor refused stereo\n");
        return 1;
    }
    editor::SornEditor editor(params, processor.exchange(), editor::UpdateHooks{});
    framework::gui::GuiContext ui;
    // OpenGL calls act on the current context, so this must come before the renderer starts.
    gl->make_current();
    if (!ui.init_renderer()) {
        std::fprintf(stderr, "the OpenGL renderer did not start\n");
        return 1;
    }
    editor.set_open(true);
    editor.build(ui, std::make_shared<test::RecordingSetter>(*params));

    std::vector<std::vector<float>> audio = ref::audio();
    // 200000 frames in blocks of 500 make 400 calls, the last at 199500; a remainder shorter than
    // a block would be left out.
    for (std::size_t at = 0; at + ref::kBlock <= ref::kFrames; at += ref::kBlock) {
        float* channels[] = {audio[0].data() + at, audio[1].data() + at};
        framework::AudioBuffer buffer{channels, 2, static_cast<std::uint32_t>(ref::kBlock)};
        processor.process(buffer);
    }
    for (int i = 0; i < ref::kEditorFrames; ++i) {
        gl->clear(0, 0, 0);
        ui.frame(static_cast<float>(ref::kWidth), static_cast<float>(ref::kHeight), 1.0f,
                 1.0 / 60.0, [&](framework::gui::GuiContext& g) { editor.draw(g); });
    }
    // The pixels are read while the context still exists, and the renderer shuts down before the
    // context is released.
    const auto rgba = gl->read_rgba();
    ui.shutdown_renderer();
    gl->release();
    editor.set_open(false);

    ref::Image image{ref::kWidth, ref::kHeight, {}};
    image.rgb.reserve(rgba.size() / 4 * 3);
    // Drops every fourth byte, the alpha, because a P6 file holds three bytes a pixel.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        image.rgb.insert(image.rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    if (!ref::write_ppm(argv[1], image)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
