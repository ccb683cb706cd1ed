// Sorn's editor in a real X11 child window: the test plays the host, with its
// own connection and parent window, and drives the window's timer and fd
// callbacks as a host's run loop does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "../editor/editor_harness.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/theme.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

#include <dlfcn.h>

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sorn::framework::gui {
namespace {

// Mesa unloads its DRI driver when the last display closes, and with it the
// static pointers to the driver's own allocations, which LeakSanitizer would
// then report. Keeping the driver loaded leaves only our allocations to check.
[[maybe_unused]] const bool g_dri_kept = [] {
    // Runs before main and so before a display is opened. RTLD_NODELETE keeps the library mapped
    // although the handle is dropped. If the file is not there, the flag is merely false and the
    // tests run as usual.
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) !=
           nullptr;
}();

// Global because Xlib takes a plain function as its handler, which has no way to reach the
// fixture.
int g_host_x_errors = 0;
// Replaces Xlib's default handler, which would end the process at the first error, so that a test
// can go on and TearDown can report the count. Xlib ignores the returned value.
int count_host_error(Display*, XErrorEvent*) {
    ++g_host_x_errors;
    return 0;
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "needs an X server (run under xvfb-run)";
        XSetErrorHandler(count_host_error);
        // The count is shared by all tests in the program, so each one starts it from zero.
        g_host_x_errors = 0;
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1120, 720, 0, 0, 0);
        XMapWindow(display_, parent_);
        // Xlib buffers requests. The sync makes sure the server has created the parent before the
        // editor uses its id over another connection.
        XSync(display_, False);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed to open the display, and then there is nothing to
        // undo.
        if (display_ == nullptr) return;
        XDestroyWindow(display_, parent_);
        // Errors arrive some time after the request that caused them; the sync brings in the late
        // ones before they are counted.
        XSync(display_, False);
        EXPECT_EQ(g_host_x_errors, 0);
        XCloseDisplay(display_);
    }

    // The caller owns the window. Tests reset it or let it go out of scope before TearDown
    // destroys the parent.
    std::unique_ptr<EditorWindow> open() {
        std::string error;
        auto w = EditorWindow::open(editor_, setter_, ParentWindow{ParentWindow::Api::x11, parent_},
                                    &error);
        EXPECT_NE(w, nullptr) << error;
        return w;
    }

    Window child() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display_, parent_, &root, &parent, &children, &n);
        // XQueryTree lists children from bottom to top, so the last one is the topmost; 0 means
        // there is none.
        const Window c = n > 0 ? children[n - 1] : 0;
        if (children != nullptr) XFree(children);
        return c;
    }

    std::array<unsigned, 3> pixel(Window w, int x, int y) {
        XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        // 999 is outside the range of a colour byte, so a failed read cannot match an expected
        // colour.
        if (image == nullptr) return {999, 999, 999};
        // Takes the pixel as 0xRRGGBB: 0xb03737 gives {0xb0, 0x37, 0x37}.
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<unsigned>((p >> 16) & 0xff), static_cast<unsigned>((p >> 8) & 0xff),
                static_cast<unsigned>(p & 0xff)};
    }

    // Sends a press and a release straight to the window, without moving the pointer. The sync
    // gets both to the server, but the editor handles them when run() next calls on_fd.
    void send_click(Window w, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = display_;
            e.xbutton.window = w;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
            XSendEvent(display_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       &e);
        }
        XSync(display_, False);
    }

    // The pointer moving to (x, y) of w, as the server reports it.
    void pointer_at(Window w, int x, int y) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = display_;
        e.xmotion.window = w;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.same_screen = True;
        XSendEvent(display_, w, True, PointerMotionMask, &e);
        XSync(display_, False);
    }

    // A host's run loop: timer ticks, with the fd callback whenever events wait.
    void run(EditorWindow& w, int ticks) {
        for (int i = 0; i < ticks; ++i) {
            w.on_fd();
            w.on_timer();
        }
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    // The setter, the processor and the editor below are built from these parameters, so this
    // member has to come first.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    plugin::Processor processor_{params_};
    editor::SornEditor editor_{
        params_, processor_.exchange(),
        editor::UpdateHooks{[] {}, [] { return std::optional<std::string>{}; }}};
};

TEST_F(EditorWindowTest, opens_draws_takes_clicks_closes_and_reopens_with_its_state) {
    EXPECT_FALSE(params_->editor_size()->is_open());
    auto window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(params_->editor_size()->is_open());
    EXPECT_EQ(window->width(), 1120.0);
    EXPECT_EQ(window->height(), 720.0);
    EXPECT_GE(window->fd(), 0);

    const Window w = child();
    ASSERT_NE(w, 0u);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(display_, w, &name));
    EXPECT_STREQ(name, "Sorn");
    XFree(name);
    XWindowAttributes attrs{};
    XGetWindowAttributes(display_, w, &attrs);
    EXPECT_EQ(attrs.width, 1120);
    EXPECT_EQ(attrs.height, 720);

    run(*window, 4);
    EXPECT_EQ(window->frames_laid_out(), 4u);  // still settling: every tick lays one out
    EXPECT_EQ(pixel(w, 654, 400),
              (std::array<unsigned, 3>{8, 8, 8}));  // BG between scope and transfer view
    EXPECT_EQ(pixel(w, 20, 34), (std::array<unsigned, 3>{0xb0, 0x37, 0x37}));  // the logo's emblem

    // Audio while the window is open reaches the history through the ring.
    ASSERT_TRUE(processor_.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                                      framework::BufferConfig{48000.0f, 1, 4800}));
    std::vector<float> left(4800), right(4800);
    for (int block = 0; block < 10; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.5f * ((i * 7919 % 200) / 100.0f - 1.0f);
        float* channels[] = {left.data(), right.data()};
        framework::AudioBuffer buffer{channels, 2, left.size()};
        processor_.process(buffer);
    }
    send_click(w, 1120 - 522 + 180, 34);  // "Residual"
    run(*window, 4);
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Residual);
    ASSERT_EQ(setter_->calls.size(), 3u);

    const std::size_t frames_seen =
        editor_.with_state([](editor::EditorState& s) { return s.history.size(); });
    EXPECT_EQ(frames_seen, 250u);  // 48000 samples, one frame per 192

    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
    XSync(display_, False);
    EXPECT_EQ(child(), 0u);

    // A second window over the same editor state: it draws at once.
    setter_->calls.clear();
    window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(params_->editor_size()->is_open());
    run(*window, 3);
    EXPECT_EQ(pixel(child(), 654, 400), (std::array<unsigned, 3>{8, 8, 8}));
    EXPECT_TRUE(editor_.with_state(
        [](editor::EditorState& s) { return s.setter != nullptr && s.drawn->load(); }));
    EXPECT_EQ(editor_.with_state([](editor::EditorState& s) { return s.history.size(); }),
              frames_seen);
    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
}

TEST_F(EditorWindowTest, two_windows_of_two_instances_draw_side_by_side) {
    auto params2 = std::make_shared<plugin::ParameterSet>();
    auto setter2 = std::make_shared<test::RecordingSetter>(*params2);
    plugin::Processor processor2{params2};
    editor::SornEditor editor2{params2, processor2.exchange(), editor::UpdateHooks{}};
    auto a = open();
    auto b = EditorWindow::open(editor2, setter2, ParentWindow{ParentWindow::Api::x11, parent_});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 3; ++i) {
        a->on_timer();
        b->on_timer();
    }
    b.reset();
    run(*a, 2);
    EXPECT_EQ(a->frames_laid_out(), 5u);
    EXPECT_FALSE(params2->editor_size()->is_open());
    EXPECT_TRUE(params_->editor_size()->is_open());
}

// Blocks of 4800 samples (25 meter frames each) of one level into the ring.
void play(plugin::Processor& processor, int blocks, float level) {
    std::vector<float> left(4800), right(4800);
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = i % 2 == 0 ? level : -level;
        float* channels[] = {left.data(), right.data()};
        framework::AudioBuffer buffer{channels, 2, left.size()};
        processor.process(buffer);
    }
}

// An open editor with nothing happening lays out and paints nothing: the
// last picture stays. Any change is drawn on the very next tick, and a
// change that leaves the picture as it was is laid out but not painted.
TEST_F(EditorWindowTest, rests_while_nothing_changes_and_draws_the_next_tick_after_a_change) {
    ASSERT_TRUE(processor_.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                                      framework::BufferConfig{48000.0f, 1, 4800}));
    auto window = open();
    ASSERT_NE(window, nullptr);
    const Window w = child();
    // Ticks until ten in a row lay nothing out: the meters and the scope's
    // scale have settled (a few hundred frames).
    const auto settle = [&] {
        int quiet = 0;
        for (int i = 0; i < 3000 && quiet < 10; ++i) {
            const std::uint64_t before = window->frames_laid_out();
            run(*window, 1);
            quiet = window->frames_laid_out() == before ? quiet + 1 : 0;
        }
        return quiet == 10;
    };
    play(processor_, 32, 0.0f);  // a scope window's worth of silence
    ASSERT_TRUE(settle()) << "the editor never came to rest on silence";
    EXPECT_EQ(pixel(w, 654, 400), (std::array<unsigned, 3>{8, 8, 8}));

    // Silence goes on flowing: two seconds of ticks draw nothing.
    const std::uint64_t painted = window->frames();
    const std::uint64_t laid_out = window->frames_laid_out();
    for (int i = 0; i < 120; ++i) {
        play(processor_, 1, 0.0f);
        run(*window, 1);
    }
    EXPECT_EQ(window->frames(), painted);
    EXPECT_EQ(window->frames_laid_out(), laid_out);

    struct Change {
        const char* what;
        std::function<void()> make;
        // no: laid out, found the same, the last picture kept; maybe: either
        enum class Paints { yes, no, maybe } paints;
    };
    using Paints = Change::Paints;
    const Change changes[] = {
        {"the host sets a parameter", [&] { params_->find("threshold")->set_normalized(0.3f); },
         Paints::yes},
        {"the pointer enters", [&] { pointer_at(w, 654, 400); }, Paints::maybe},
        {"the pointer moves to where it already is", [&] { pointer_at(w, 654, 400); }, Paints::no},
        {"the window is exposed",
         [&] {
             XClearArea(display_, w, 0, 0, 0, 0, True);
             XSync(display_, False);
         },
         Paints::yes},
        {"the host resizes the window",
         [&] {
             window->set_size({1200.0, 760.0});
         },
         Paints::yes},
        {"the host asks for a frame", [&] { window->request_frame(); }, Paints::yes},
        {"a loud block moves the meters", [&] { play(processor_, 1, 0.5f); }, Paints::yes},
    };
    for (const Change& c : changes) {
        const std::uint64_t p = window->frames();
        const std::uint64_t l = window->frames_laid_out();
        c.make();
        run(*window, 1);
        EXPECT_EQ(window->frames_laid_out(), l + 1) << c.what;
        if (c.paints != Paints::maybe) {
            EXPECT_EQ(window->frames(), c.paints == Paints::yes ? p + 1 : p) << c.what;
        }
        play(processor_, 32, 0.0f);
        EXPECT_TRUE(settle()) << "no rest after: " << c.what;
    }
}

TEST_F(EditorWindowTest, a_window_that_cannot_be_made_fails_cleanly) {
    struct Case {
        ParentWindow parent;
        const char* why;
    };
    // A parent of the wrong window system, a null id, and an id that names no window. The third
    // can be found out only by asking the server, yet TearDown still expects no errors in the
    // host's handler, so the editor has to deal with that one itself.
    const Case cases[] = {
        {{ParentWindow::Api::win32, parent_}, "X11"},
        {{ParentWindow::Api::x11, 0}, "parent"},
        {{ParentWindow::Api::x11, 0x7ffffff0}, "child"},  // no such window
    };
    for (const Case& c : cases) {
        std::string error;
        auto w = EditorWindow::open(editor_, setter_, c.parent, &error);
        EXPECT_EQ(w, nullptr);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // Checked after each case, so a failed open may not leave the parameters marked as having
        // an editor.
        EXPECT_FALSE(params_->editor_size()->is_open());
    }
    EXPECT_EQ(child(), 0u);
}

}  // namespace
}  // namespace sorn::framework::gui
