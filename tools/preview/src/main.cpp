// sorn-preview: Sorn's editor without a host.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "audio_loop.h"
#include "interrupt.h"
#include "options.h"
#include "preview_setter.h"
#include "screenshot_file.h"
#include "sorn/editor/editor.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/framework/gui/frame_geometry.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"
#include "sorn/framework/log/logger.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sorn::preview {
namespace {

// Set when the window manager asks to close the window; the loop in window() tests it on each
// pass, beside interrupt_signal().
std::atomic<bool> g_quit{false};

// Applies the settings in the order given, so a repeated id ends with its last value. An unknown
// id or unreadable text throws UsageError, which main turns into the usage text and status 2.
void apply_settings(plugin::ParameterSet& params, const Options& o) {
    for (const auto& [id, text] : o.settings) {
        framework::Param* p = params.find(id);
        if (p == nullptr) {
            std::string ids;
            for (const auto& e : params.entries())
                ids += std::string(ids.empty() ? "" : ", ") + std::string(e.id);
            throw UsageError("no parameter \"" + id + "\"; the ids are " + ids);
        }
        // The message quotes the parameter's own text as a sample of the format it takes.
        if (!p->set_text(text))
            throw UsageError("\"" + text + "\" is not a value of " + id + " (it reads like " +
                             p->text(true) + ")");
    }
}

// Draws o.frames frames with a fixed step of 1/60 s and moves the audio on by hand by the same
// step, so neither depends on how fast the machine draws. Only the last frame is read back and
// written.
int screenshot(editor::SornEditor& editor, const std::shared_ptr<PreviewSetter>& setter,
               AudioLoop& audio, const Options& o) {
    std::string error;
    auto gl = framework::gui::OffscreenGl::create(o.width, o.height, &error);
    if (!gl) {
        std::fprintf(stderr, "sorn-preview: no off-screen OpenGL: %s\n", error.c_str());
        return 1;
    }
    framework::gui::GuiContext ui;
    // The renderer's start makes OpenGL calls, which need a current context.
    gl->make_current();
    if (!ui.init_renderer()) {
        std::fprintf(stderr, "sorn-preview: the OpenGL renderer did not start\n");
        return 1;
    }
    editor.set_open(true);
    editor.build(ui, setter);
    const double frame_seconds = 1.0 / 60.0;
    // Each click three frames after the one before, the last three frames
    // before the picture, so what it opened has settled.
    constexpr int kClickFrames = 3;
    // With 30 frames and two clicks this is 30 - 3 * 3 = 21: the clicks fall on frames 21 and 24,
    // and frames 24 to 29 are drawn with both made.
    const int first_click = o.frames - kClickFrames * (static_cast<int>(o.clicks.size()) + 1);
    for (int i = 0; i < o.frames; ++i) {
        const int k = i - first_click;
        // k counts frames since the first click. The test for k >= 0 comes first because a
        // negative multiple of 3 would also pass the remainder test and then wrap to a huge index.
        if (k >= 0 && k % kClickFrames == 0 &&
            static_cast<std::size_t>(k / kClickFrames) < o.clicks.size()) {
            const auto [x, y] = o.clicks[static_cast<std::size_t>(k / kClickFrames)];
            // The pointer moves before the press, so that the button goes down at the click's own
            // position.
            ui.pointer_moved(static_cast<float>(x), static_cast<float>(y));
            ui.button(framework::gui::PointerButton::primary, true);
            ui.button(framework::gui::PointerButton::primary, false);
        }
        audio.advance(frame_seconds);
        gl->clear(0, 0, 0);
        // Zoomed as a host's window of this size would be.
        const framework::gui::FrameGeometry g =
            framework::gui::frame_geometry(editor, o.width, o.height, 1.0f, o.width, o.height);
        ui.frame(g.width, g.height, g.scale, frame_seconds,
                 [&](framework::gui::GuiContext& c) { editor.draw(c); });
        gl->finish();  // lets the driver retire the frame's buffers: memory stays flat
    }
    // The pixels are copied out and the renderer shut down while the context is still current;
    // release() comes after both.
    const auto pixels = gl->read_rgba();
    ui.shutdown_renderer();
    gl->release();
    editor.set_open(false);
    write_screenshot(o.screenshot, o.width, o.height, pixels);
    std::printf("sorn-preview: wrote %s (%d x %d, %d frames)\n", o.screenshot.c_str(), o.width,
                o.height, o.frames);
    return 0;
}

// Runs the editor inside a plain X window until that window is closed or a signal arrives. One
// thread serves both X events and the editor's frames, while the audio runs on its own.
int window(editor::SornEditor& editor, const std::shared_ptr<PreviewSetter>& setter,
           AudioLoop& audio, const Options& o) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "sorn-preview: no X display (try --screenshot FILE.png)\n");
        return 1;
    }
    // Our own top-level window plays the host's parent window.
    const Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                           static_cast<unsigned>(o.width),
                                           static_cast<unsigned>(o.height), 0, 0, 0);
    XStoreName(display, top, "Sorn preview");
    Atom close_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Asks for a close request as a ClientMessage carrying this atom; without it a window manager
    // would usually cut the connection, and the code after the loop would not run.
    XSetWMProtocols(display, top, &close_atom, 1);
    // Resizable, never below the editor's smallest size; the editor follows.
    XSizeHints hints{};
    hints.flags = PMinSize;
    if (const auto minimum = editor.minimum_size()) {
        hints.min_width = static_cast<int>(minimum->width);
        hints.min_height = static_cast<int>(minimum->height);
    }
    XSetWMNormalHints(display, top, &hints);
    XSelectInput(display, top, StructureNotifyMask);
    XMapWindow(display, top);
    // Waits until the server has handled the requests above, so the window exists before its id
    // goes to EditorWindow::open.
    XSync(display, False);

    int status = 0;
    {
        // The enclosing block ends editor_window's life before its parent window is destroyed and
        // the display closed.
        std::string error;
        auto editor_window = framework::gui::EditorWindow::open(
            editor, setter,
            framework::gui::ParentWindow{framework::gui::ParentWindow::Api::x11, top}, &error);
        if (!editor_window) {
            std::fprintf(stderr, "sorn-preview: %s\n", error.c_str());
            status = 1;
        } else {
            audio.start();
            using clock = std::chrono::steady_clock;
            auto next_frame = clock::now();
            while (!g_quit.load() && interrupt_signal() == 0) {
                pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0},
                                 {editor_window->fd(), POLLIN, 0}};
                // Rounded up: a wait cut down to 0 ms would spin through the
                // last part of every frame interval.
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(next_frame - clock::now()).count();
                // A frame already overdue gives a negative wait, which poll would take as no time
                // limit, hence the floor of 0. With 2.3 ms left the wait is 3 ms. A signal cuts
                // the wait short, and the loop's condition then sees it.
                poll(fds, 2, static_cast<int>(std::max<long long>(0, wait)));
                // Runs whatever fds[0] reports: Xlib may already have read events into its own
                // queue, where poll cannot see them.
                while (XPending(display) > 0) {
                    XEvent e;
                    XNextEvent(display, &e);
                    if (e.type == ClientMessage &&
                        static_cast<Atom>(e.xclient.data.l[0]) == close_atom)
                        g_quit = true;
                    if (e.type == ConfigureNotify && e.xconfigure.window == top)
                        editor_window->set_size(
                            framework::LogicalSize{static_cast<double>(e.xconfigure.width),
                                                   static_cast<double>(e.xconfigure.height)});
                }
                if (fds[1].revents & POLLIN) editor_window->on_fd();
                // Stepping from the planned time rather than from now keeps lateness from adding
                // up. If the next time has passed as well, it is set to now, so a long stall drops
                // the missed frames instead of running them in a burst.
                if (clock::now() >= next_frame) {
                    editor_window->on_timer();
                    next_frame +=
                        std::chrono::milliseconds(framework::gui::EditorWindow::kFrameIntervalMs);
                    if (next_frame < clock::now()) next_frame = clock::now();
                }
            }
            audio.stop();
        }
    }
    XDestroyWindow(display, top);
    XCloseDisplay(display);
    // A signal takes precedence over the status so far: SIGINT, number 2, gives 130.
    return interrupt_signal() != 0 ? 128 + interrupt_signal() : status;
}

}  // namespace
}  // namespace sorn::preview

// Bad usage returns 2 and prints the usage text; other exceptions return 1. The UsageError handler
// stands first so that the general one cannot take its case.
int main(int argc, char** argv) {
    using namespace sorn;
    try {
        const preview::Options o =
            preview::parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (o.help) {
            std::fputs(preview::usage_text().c_str(), stdout);
            return 0;
        }
        // Refused before anything is read or drawn; a FIFO is never opened.
        if (!o.screenshot.empty()) preview::check_screenshot_path(o.screenshot);
        // Only a screenshot run exits inside the handler. A window run just records the signal, so
        // one that arrives while the clip loads is noticed at the loop's first test.
        preview::install_interrupt_handlers(!o.screenshot.empty());
        framework::install_logger();
        auto params = std::make_shared<plugin::ParameterSet>();
        // Done before the processor is built and the clip loaded, so a mistyped setting fails
        // early and the processor starts with the chosen values.
        preview::apply_settings(*params, o);
        params->editor_size()->width.store(o.width);
        params->editor_size()->height.store(o.height);
        // Declaration order matters from here on: the audio loop keeps a reference to the
        // processor, so it must be destroyed first, which reverse order ensures.
        plugin::Processor processor(params);
        preview::AudioLoop audio(processor, preview::load_clip(o.input));
        editor::UpdateHooks hooks = editor::default_update_hooks();
        // Without the update check the editor gets default-constructed hooks in place of the usual
        // ones.
        if (!o.update_check) hooks = editor::UpdateHooks{};
        editor::SornEditor editor(params, processor.exchange(), std::move(hooks));
        auto setter = std::make_shared<preview::PreviewSetter>(*params);

        return o.screenshot.empty() ? preview::window(editor, setter, audio, o)
                                    : preview::screenshot(editor, setter, audio, o);
    } catch (const preview::UsageError& e) {
        std::fprintf(stderr, "sorn-preview: %s\n\n%s", e.what(), preview::usage_text().c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorn-preview: %s\n", e.what());
        return 1;
    }
}
