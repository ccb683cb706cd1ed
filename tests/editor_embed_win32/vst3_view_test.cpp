// Sorn's Windows DLL with its editor view attached to a real top-level
// window, the module entered and driven through the VST3 interfaces as a
// host does. The view's frames come from its own window timer, run by the
// host's message loop; the host's IPlugFrame only hears of resizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin_host.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "reference_frame.h"
#include "win32_host_window.h"

namespace sorn::test::embed {
namespace {

using namespace Steinberg;
using namespace sorn::test::vst3;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// It keeps the references it is given, so the test can see them balanced.
class HostFrame final : public IPlugFrame {
public:
    // Counts resizeView calls, so a test can tell a resize asked for through the host from one the
    // view made by itself.
    int resizes = 0;
    ViewRect last_resize{};
    // Starts at 1 for the fixture's own hold on the frame. What the view adds must be given back,
    // so close() expects exactly 1 again.
    int refs = 1;

    tresult PLUGIN_API queryInterface(const TUID query_iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(query_iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(query_iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            // An interface handed out through queryInterface carries a reference that the caller
            // must release, so it is counted like an addRef.
            ++refs;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    // Reaching zero deletes nothing: the frame is a member of the fixture, which owns its
    // lifetime.
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

    // Plays the host's half of a resize: it records the request, then calls straight back into the
    // view's onSize. The window is therefore resized before the view's own call to resizeView
    // returns, and a test can check the new size without pumping messages.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        ++resizes;
        last_resize = *rect;
        return view->onSize(rect);
    }
};

#pragma GCC diagnostic pop

// One plug-in instance per test over a host window shared by the whole program. Tests run
// create_view(), attach() and close() in that order, and may repeat it to reopen the editor on the
// same instance. frame_ and handler_ are declared before sorn_, so they are destroyed after it and
// outlive the plug-in that was given their addresses.
class Vst3ViewWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ok());
        // The host window outlives the tests, and child() returns the first child it finds. A view
        // left attached would be taken for the next test's editor.
        ASSERT_EQ(window_.child(), nullptr) << "an earlier test left its view attached";
        ASSERT_NE(sorn_.controller, nullptr);
        ASSERT_EQ(sorn_.controller->setComponentHandler(&handler_), kResultOk);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so the controller may be null
        // here.
        if (sorn_.controller != nullptr) sorn_.controller->setComponentHandler(nullptr);
    }

    // Returns a view that has its frame but no window yet. ASSERT macros need a void function, so
    // a null view is reported by EXPECT and returned; callers must assert on it before use.
    IPlugView* create_view() {
        IPlugView* view = sorn_.controller->createView(Vst::ViewType::kEditor);
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            EXPECT_EQ(view->setFrame(&frame_), kResultOk);
        }
        return view;
    }

    tresult attach(IPlugView* view) { return view->attached(window_.id(), kPlatformTypeHWND); }

    // Removes and releases the view; the window goes and the host's
    // references come back.
    void close(IPlugView* view) {
        // The order matters: the window goes first, then the frame pointer, then the last
        // reference. release() must return 0, so any interface a test queried from the view has to
        // be released before close() is called. The view pointer is dangling afterwards.
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(window_.child(), nullptr);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        EXPECT_EQ(view->release(), 0u);
        EXPECT_EQ(frame_.refs, 1);
    }

    HostWindow& window_ = HostWindow::shared();
    HostFrame frame_;
    RecordingHandler handler_;
    Plugin sorn_;
};

TEST_F(Vst3ViewWin32, only_the_editor_view_on_an_hwnd_is_offered) {
    EXPECT_EQ(sorn_.controller->createView("other"), nullptr);
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    struct Case {
        FIDString type;
        tresult result;
    };
    for (const Case& c :
         {Case{kPlatformTypeHWND, kResultTrue}, Case{kPlatformTypeX11EmbedWindowID, kResultFalse},
          Case{kPlatformTypeNSView, kResultFalse}, Case{"", kResultFalse}}) {
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.result) << c.type;
    }
    // Two refusals with different results: a valid window under the wrong type is kResultFalse,
    // the right type without a window is kInvalidArgument. Neither may leave a child window
    // behind.
    EXPECT_EQ(view->attached(window_.id(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kInvalidArgument);
    EXPECT_EQ(window_.child(), nullptr);
    // The size is known before anything is attached, so a host can make its own window fit first.
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1120);
    EXPECT_EQ(size.getHeight(), 720);
    // No attach has succeeded here, so this also checks that removed() returns kResultOk on a view
    // without a window.
    close(view);
}

TEST_F(Vst3ViewWin32, draws_on_its_own_timer_sends_clicks_as_gestures_and_reopens) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    const HWND editor = window_.child();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(GetWindowLongW(editor, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1120, 720}));

    ASSERT_TRUE(window_.pump_frames(4));

    // click() only posts messages; they reach the editor when pump_frames dispatches them, so the
    // results are checked after the pump.
    HostWindow::click(editor, kRemovedX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    const Vst::ParamID listen = pid("listen");
    // One click gives one change: the 'p' record carries the new value 1.0, between a 'b' and an
    // 'e' whose value field stays 0.0.
    EXPECT_EQ(handler_.gestures,
              (std::vector<Gesture>{{'b', listen, 0.0}, {'p', listen, 1.0}, {'e', listen, 0.0}}));
    EXPECT_EQ(sorn_.normalized("listen"), 1.0);
    close(view);

    // A new view over the same instance shows "Removed" selected (a click on
    // it changes nothing) and takes a click on "Output".
    handler_.gestures.clear();
    view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    const HWND again = window_.child();
    ASSERT_TRUE(window_.pump_frames(3));
    HostWindow::click(again, kRemovedX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    EXPECT_TRUE(handler_.gestures.empty()) << "the reopened view lost the value";
    HostWindow::click(again, kOutputX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    EXPECT_EQ(handler_.gestures,
              (std::vector<Gesture>{{'b', listen, 0.0}, {'p', listen, 0.0}, {'e', listen, 0.0}}));
    EXPECT_EQ(sorn_.normalized("listen"), 0.0);
    close(view);
}

TEST_F(Vst3ViewWin32, a_content_scale_resizes_the_window_through_the_host) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    void* p = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &p), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(p);
    // The view calls HostFrame::resizeView inside this call, so the count and sizes below hold
    // without pumping: 1120 × 2 = 2240 and 720 × 2 = 1440.
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(frame_.resizes, 1);
    EXPECT_EQ(frame_.last_resize.getWidth(), 2240);
    EXPECT_EQ(frame_.last_resize.getHeight(), 1440);
    // This is the child's own client size, which may exceed the 1200 by 800 host window around it.
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{2240, 1440}));
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    ASSERT_TRUE(window_.pump_frames(2));
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{1120, 720}));
    // Gives back the reference from queryInterface; with it still held, the release in close()
    // would not return 0.
    scale->release();
    close(view);
}

TEST_F(Vst3ViewWin32,
       resizes_down_to_its_minimum_reopens_at_the_last_size_and_leaves_keys_to_the_host) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->canResize(), kResultTrue);
    // 800 wide and 1000 high, off the origin so that sizes must be taken as differences. The width
    // is raised to the minimum of 1120, while the height, already above 720, stays 1000.
    ViewRect asked(10, 20, 810, 1020);
    EXPECT_EQ(view->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.getWidth(), 1120);
    EXPECT_EQ(asked.getHeight(), 1000);

    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(window_.pump_frames(2));
    // 1400 / 1120 and 900 / 720 are both 1.25, so the layout is zoomed evenly and fills the
    // window.
    ViewRect big(0, 0, 1400, 900);
    EXPECT_EQ(view->onSize(&big), kResultOk);
    const HWND editor = window_.child();
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1400, 900}));
    ASSERT_TRUE(window_.pump_frames(3));
    // The header's selector where the zoomed 1120 × 720 layout puts it.
    HostWindow::click(editor, at_1400x900(kRemovedX), at_1400x900(kHeaderY));
    ASSERT_TRUE(window_.pump_frames(3));
    EXPECT_EQ(sorn_.normalized("listen"), 1.0);
    // onSize applies the minimum itself, for a host that skips checkSizeConstraint.
    ViewRect tiny(0, 0, 600, 400);
    EXPECT_EQ(view->onSize(&tiny), kResultOk);
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1120, 720}));
    // Makes 1400 by 900 the last size again, which the view reopened below must start with.
    EXPECT_EQ(view->onSize(&big), kResultOk);

    // With no value entry open, keys the host hands on stay the host's.
    EXPECT_EQ(view->onKeyDown(u'1', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'1', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyDown(0, 4 /* return */, 0), kResultFalse);
    close(view);

    view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{1400, 900}));
    close(view);
}

TEST_F(Vst3ViewWin32, keys_the_host_hands_on_reach_an_open_value_entry) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    // The host window must hold the focus before the editor takes it, since the test ends by
    // checking that it comes back here.
    window_.take_keyboard();
    ASSERT_EQ(attach(view), kResultOk);
    const HWND editor = window_.child();
    ASSERT_TRUE(window_.pump_frames(3));
    const Vst::ParamID threshold = pid("threshold");

    HostWindow::click(editor, kThresholdValueX, threshold_value_y(720));
    ASSERT_TRUE(window_.pump_frames(2));
    EXPECT_EQ(GetFocus(), editor);
    // The editor claims both the press and the release of a key while the entry is open. Together
    // the two characters spell -6.
    for (char16 c : {u'-', u'6'}) {
        EXPECT_EQ(view->onKeyDown(c, 0, 0), kResultTrue) << static_cast<int>(c);
        EXPECT_EQ(view->onKeyUp(c, 0, 0), kResultTrue) << static_cast<int>(c);
        ASSERT_TRUE(window_.pump_frames(1));
    }
    EXPECT_EQ(view->onKeyDown(0, 4 /* return */, 0), kResultTrue);
    ASSERT_TRUE(window_.pump_frames(3));
    // The Return press has closed the entry by now, yet its release is still claimed, so the host
    // doesn't see half a keystroke. The next key press is the host's again.
    EXPECT_EQ(view->onKeyUp(0, 4 /* return */, 0), kResultTrue);
    EXPECT_EQ(view->onKeyDown(u'1', 0, 0), kResultFalse) << "the entry is closed";
    EXPECT_EQ(GetFocus(), window_.id());
    // Fatal on a wrong count, because the lines below index the vector. The threshold is
    // normalized over its range: (-6 + 24) / 24 = 0.75.
    ASSERT_EQ(handler_.gestures.size(), 3u);
    EXPECT_EQ(handler_.gestures[0], (Gesture{'b', threshold, 0.0}));
    EXPECT_EQ(handler_.gestures[1], (Gesture{'p', threshold, 0.75}));  // -6 dB of -24..0 dB
    EXPECT_EQ(handler_.gestures[2], (Gesture{'e', threshold, 0.0}));
    close(view);
}

// The DLL's view in the reference state paints what the Linux build paints
// (its frame made by sorn-editor-reference-frame), but for text rasterised a
// little apart. Wine brings no GL child window to the screen, so the view is
// attached to the desktop for this one, where it is drawn and can be read back.
TEST_F(Vst3ViewWin32, paints_the_linux_builds_frame_of_the_same_state) {
    namespace ref = reference;
    const char* named = std::getenv("SORN_LINUX_REFERENCE");
    ASSERT_NE(named, nullptr) << "SORN_LINUX_REFERENCE names no Linux frame";
    const std::string path = named;  // the DLL may change the environment
    ref::Image linux_frame;
    ASSERT_TRUE(ref::read_ppm(HostWindow::from_unix(path.c_str()), linux_frame)) << path;

    sorn_.start(ref::kSampleRate, static_cast<std::int32_t>(ref::kBlock));
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    // attach() would use the host window, so the desktop is passed directly. window_.child()
    // cannot find this editor, which is why pump_any_frames returns the window that ticked.
    ASSERT_EQ(view->attached(GetDesktopWindow(), kPlatformTypeHWND), kResultOk);

    // The audio before the first frame, as the Linux side plays it.
    const auto audio = ref::audio();
    Planar block(2, std::vector<float>(ref::kBlock));
    // Plays whole blocks only; a remainder shorter than kBlock is left out.
    for (std::size_t at = 0; at + ref::kBlock <= ref::kFrames; at += ref::kBlock) {
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(audio[c].begin() + static_cast<std::ptrdiff_t>(at), ref::kBlock,
                        block[c].begin());
        ASSERT_EQ(sorn_.process(block), kResultOk);
    }
    const HWND editor = HostWindow::pump_any_frames(ref::kEditorFrames);
    ASSERT_NE(editor, nullptr);
    // The pixels are read from the screen, so this must come before close() takes the window away.
    ref::Image windows_frame{ref::kWidth, ref::kHeight,
                             HostWindow::screen_pixels(editor, ref::kWidth, ref::kHeight)};
    close(view);
    sorn_.stop();

    // A share from 0 to 1: 0.013 prints as 1.300 %, and the limit of 0.02 is 2 %. Differences of
    // up to 16 levels are not counted.
    const double off = ref::share_off(windows_frame, linux_frame, 16);
    std::printf("%.3f %% of the pixels off by more than 16 levels\n", off * 100);
    EXPECT_LE(off, 0.02) << off * 100 << " % of the pixels are off by more than 16 levels";
    // EXPECT_LE doesn't stop the test, so a failing frame is still saved for comparison. For a
    // reference /tmp/a.ppm it is written to /tmp/a.ppm.vst3-win32.ppm, opened as a Z: path but
    // reported as the Unix one.
    if (off > 0.02) {
        const std::string mine = path + ".vst3-win32.ppm";
        ref::write_ppm(HostWindow::from_unix(mine.c_str()), windows_frame);
        ADD_FAILURE() << "the DLL's frame is in " << mine;
    }
}

}  // namespace
}  // namespace sorn::test::embed
