// Sorn's editor view embedded in a real X window, the module loaded and
// driven through the VST3 interfaces as a host does: the host's IPlugFrame
// offers the Linux run loop, whose timer draws the frames and whose event
// handler reads the window's X connection.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "plugin_host.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "x_host_window.h"

namespace sorn::test::embed {
namespace {

using namespace Steinberg;
using namespace sorn::test::vst3;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's frame with its run loop, as one object like most hosts make it.
// It keeps the references it is given, so the test can see them balanced.
class HostFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    // When cleared, queryInterface refuses IRunLoop but still answers for IPlugFrame, which makes
    // a host without a run loop.
    bool offer_run_loop = true;
    int resizes = 0;
    ViewRect last_resize{};
    std::map<Linux::ITimerHandler*, Linux::TimerInterval> timers;
    std::map<Linux::IEventHandler*, Linux::FileDescriptor> handlers;
    // Starts at one for the fixture's own hold. Nothing is deleted at zero, since the frame is a
    // fixture member; the count only shows whether the view gave back what it took.
    int refs = 1;

    // The two bases sit at different addresses, so each interface needs its own cast. FUnknown is
    // reachable through both and is answered through IPlugFrame, which gives one stable identity.
    // Only a successful query adds a reference.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
        } else if (offer_run_loop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        ++refs;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

    // Plays the host's half of a resize: it notes the request and calls onSize before returning,
    // so the view is re-entered from inside its own resizeView call. The host window itself is not
    // resized here.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        ++resizes;
        last_resize = *rect;
        return view->onSize(rect);
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler,
                                            Linux::FileDescriptor fd) override {
        // The map entry stands for this reference; unregistering erases the entry and gives the
        // reference back.
        handler->addRef();
        handlers[handler] = fd;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        // An unknown handler is refused before release(), so a reference that was not taken here
        // is never dropped.
        if (handlers.erase(handler) == 0) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler,
                                     Linux::TimerInterval ms) override {
        handler->addRef();
        timers[handler] = ms;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        if (timers.erase(handler) == 0) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }

    // The run loop turning `ticks` times: waiting events first, then timers.
    void run(int ticks) {
        // No clock is involved: each tick calls every event handler, whether or not its descriptor
        // has data, and fires every timer once whatever its interval. A click sent before run()
        // can thus be read ahead of that tick's frame. Handlers must not unregister from inside
        // these calls, as erasing the current entry would invalidate the loop's iterator.
        for (int i = 0; i < ticks; ++i) {
            for (auto& [handler, fd] : handlers)
                handler->onFDIsSet(fd);
            for (auto& [handler, ms] : timers)
                handler->onTimer();
        }
    }
};

#pragma GCC diagnostic pop

class Vst3View : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ok()) << "needs an X server (run under xvfb-run)";
        ASSERT_NE(sorn_.controller, nullptr);
        ASSERT_EQ(sorn_.controller->setComponentHandler(&handler_), kResultOk);
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion in SetUp, so the controller may be null
        // here. The handler is detached while it still exists.
        if (sorn_.controller != nullptr) sorn_.controller->setComponentHandler(nullptr);
        EXPECT_EQ(window_.errors(), 0) << "X errors on the host's connection";
    }

    // The frame is set before any attach, because the view gets the run loop through it. A null
    // view is reported but still returned, so callers have to stop on it themselves.
    IPlugView* create_view() {
        IPlugView* view = sorn_.controller->createView(Vst::ViewType::kEditor);
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            EXPECT_EQ(view->setFrame(&frame_), kResultOk);
        }
        return view;
    }

    tresult attach(IPlugView* view) {
        // X11 embedding passes the window's id itself in the pointer argument, not the address of
        // a variable holding it.
        return view->attached(reinterpret_cast<void*>(window_.id()), kPlatformTypeX11EmbedWindowID);
    }

    // Removes and releases the view; the host's references come back.
    void close(IPlugView* view) {
        // The order matters: removed() comes while the frame is still set, then the frame is taken
        // away, then the last reference goes. release() must reach zero, so a test that queried
        // another interface has to release it before calling this. It also serves views that were
        // never attached or were refused.
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        EXPECT_EQ(view->release(), 0u);
        EXPECT_TRUE(frame_.timers.empty());
        EXPECT_TRUE(frame_.handlers.empty());
        EXPECT_EQ(frame_.refs, 1);
    }

    // Members are destroyed in reverse order, so the plugin goes first, while the handler, frame
    // and window it was given are still alive.
    HostWindow window_;
    HostFrame frame_;
    RecordingHandler handler_;
    Plugin sorn_;
};

TEST_F(Vst3View, only_the_editor_view_on_x11_is_offered) {
    EXPECT_EQ(sorn_.controller->createView("other"), nullptr);
    EXPECT_EQ(sorn_.controller->createView(nullptr), nullptr);
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    struct Case {
        FIDString type;
        tresult result;
    };
    for (const Case& c :
         {Case{kPlatformTypeX11EmbedWindowID, kResultTrue}, Case{kPlatformTypeHWND, kResultFalse},
          Case{kPlatformTypeNSView, kResultFalse}, Case{"", kResultFalse}}) {
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.result) << c.type;
    }
    // The window id is valid and only the platform type is wrong; the refusal must leave no child
    // window behind.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(window_.id()), kPlatformTypeHWND),
              kResultFalse);
    EXPECT_EQ(window_.child(), 0u);

    void* scale = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &scale), kResultOk);
    static_cast<IPlugViewContentScaleSupport*>(scale)->release();
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1120);
    EXPECT_EQ(size.getHeight(), 720);
    close(view);
}

TEST_F(Vst3View, resizes_freely_down_to_its_minimum_and_reopens_at_the_last_size) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->canResize(), kResultTrue);
    struct Case {
        ViewRect asked;
        int want_w, want_h;
    };
    // The first case asks for 800 × 500 at (10, 20): both sides are raised to the minimum by
    // moving the right edge to 1130 and the bottom to 740. The second is short only in height, and
    // the third is kept as asked.
    for (const Case& c :
         {Case{ViewRect(10, 20, 810, 520), 1120, 720}, Case{ViewRect(0, 0, 1400, 500), 1400, 720},
          Case{ViewRect(5, 5, 1405, 905), 1400, 900}}) {
        ViewRect r = c.asked;
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, c.asked.left);
        EXPECT_EQ(r.top, c.asked.top);
        EXPECT_EQ(r.getWidth(), c.want_w) << c.asked.getWidth() << " x " << c.asked.getHeight();
        EXPECT_EQ(r.getHeight(), c.want_h) << c.asked.getWidth() << " x " << c.asked.getHeight();
    }

    // The host grows its frame and tells the view: the layout follows, with
    // the background to the far corner and the header's selector at the new
    // right edge.
    ASSERT_EQ(attach(view), kResultOk);
    frame_.run(2);
    window_.resize(1400, 900);
    ViewRect big(0, 0, 1400, 900);
    EXPECT_EQ(view->onSize(&big), kResultOk);
    const Window editor = window_.child();
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1400, 900}));
    frame_.run(3);
    // This point lies outside 1120 × 720, so it shows the background only if the drawing grew with
    // the window.
    EXPECT_EQ(window_.pixel(editor, 1395, 895), kBg);
    // With integer division the click lands at x = 1057 * 5 / 4 = 1321 and y = 34 * 5 / 4 = 42.
    window_.click(editor, at_1400x900(kRemovedX), at_1400x900(kHeaderY));
    frame_.run(3);
    EXPECT_EQ(sorn_.normalized("listen"), 1.0);

    // A frame shrunk below the minimum gets the editor at its minimum.
    ViewRect tiny(0, 0, 600, 400);
    EXPECT_EQ(view->onSize(&tiny), kResultOk);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));
    // Back to 1400 × 900 before closing, as this is the size the next view must report. The null
    // rectangle after it is refused and must not disturb that.
    EXPECT_EQ(view->onSize(&big), kResultOk);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    close(view);

    // A new view over the same instance comes back at the last size.
    view = create_view();
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    // Asked before attaching, so the size cannot come from a window; it has to outlive the view
    // that was closed.
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1400);
    EXPECT_EQ(size.getHeight(), 900);
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{1400, 900}));
    close(view);
}

TEST_F(Vst3View, keys_the_host_hands_on_stay_the_hosts_while_no_entry_is_open) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->onKeyDown(u'1', 0, 0), kResultFalse) << "no window yet";
    ASSERT_EQ(attach(view), kResultOk);
    frame_.run(2);
    struct Case {
        char16 key;
        int16 code;
    };
    // A key comes either as a character with code 0 or as a virtual key code with character 0, and
    // both forms are tried. kResultFalse tells the host that the key was not used, so it may act
    // on it.
    for (const Case& c :
         {Case{u' ', 0}, Case{u'1', 0}, Case{0, 4 /* return */}, Case{0, 6 /* escape */}}) {
        EXPECT_EQ(view->onKeyDown(c.key, c.code, 0), kResultFalse)
            << static_cast<int>(c.key) << " " << c.code;
        EXPECT_EQ(view->onKeyUp(c.key, c.code, 0), kResultFalse)
            << static_cast<int>(c.key) << " " << c.code;
    }
    close(view);
}

TEST_F(Vst3View, draws_from_the_hosts_run_loop_sends_clicks_as_gestures_and_reopens) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_EQ(frame_.timers.size(), 1u);
    // In milliseconds, about 60 frames a second. The test's run() does not wait for it.
    EXPECT_EQ(frame_.timers.begin()->second, 16u);
    ASSERT_EQ(frame_.handlers.size(), 1u);
    const Window editor = window_.child();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));

    frame_.run(4);
    EXPECT_EQ(window_.pixel(editor, kBgX, kBgY), kBg);

    window_.click(editor, kRemovedX, kHeaderY);
    frame_.run(3);
    const Vst::ParamID listen = pid("listen");
    // One click gives one complete gesture: begin, perform, end. Only the perform entry carries
    // the value; the other two are recorded with 0.0.
    EXPECT_EQ(handler_.gestures,
              (std::vector<Gesture>{{'b', listen, 0.0}, {'p', listen, 1.0}, {'e', listen, 0.0}}));
    EXPECT_EQ(sorn_.normalized("listen"), 1.0);

    close(view);
    EXPECT_EQ(window_.child(), 0u);

    // A new view over the same instance: drawn at once, values kept.
    view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    frame_.run(3);
    EXPECT_EQ(window_.pixel(window_.child(), kBgX, kBgY), kBg);
    EXPECT_EQ(sorn_.normalized("listen"), 1.0);
    close(view);
}

TEST_F(Vst3View, a_content_scale_resizes_the_window_through_the_host) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(attach(view), kResultOk);
    void* p = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &p), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(p);
    // At factor 2 the 1120 × 720 editor needs 2240 × 1440 pixels. The view asks the frame once,
    // and the child window changes when the frame calls onSize back.
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(frame_.resizes, 1);
    EXPECT_EQ(frame_.last_resize.getWidth(), 2240);
    EXPECT_EQ(frame_.last_resize.getHeight(), 1440);
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{2240, 1440}));
    // Zero is refused outright, whereas positive factors out of range are clamped and accepted, as
    // the next test shows.
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), kInvalidArgument);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    frame_.run(2);
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{1120, 720}));
    scale->release();
    close(view);
}

// No size a host can ask for takes the window past what the GL context can
// draw: 16384 pixels a side here (Mesa's limit and the editor's own), scale
// factors 0.5 to 4. A larger drawable crashes the driver on the next frame.
TEST_F(Vst3View, sizes_and_scales_are_kept_within_what_the_gl_context_can_draw) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    void* p = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &p), kResultOk);
    auto* scale = static_cast<IPlugViewContentScaleSupport*>(p);
    const auto size = [&] {
        ViewRect r{};
        EXPECT_EQ(view->getSize(&r), kResultOk);
        return std::array<int, 2>{r.getWidth(), r.getHeight()};
    };
    struct ScaleCase {
        float factor;
        std::array<int, 2> size;
    };
    // 100 and 1e30 both end at factor 4, giving 1120 * 4 = 4480 by 720 * 4 = 2880; 0.01 ends at
    // 0.5, giving 560 × 360.
    for (const ScaleCase& c : {ScaleCase{100.0f, {4480, 2880}}, ScaleCase{1e30f, {4480, 2880}},
                               ScaleCase{0.01f, {560, 360}}, ScaleCase{1.0f, {1120, 720}}}) {
        EXPECT_EQ(scale->setContentScaleFactor(c.factor), kResultTrue) << c.factor;
        EXPECT_EQ(size(), c.size) << c.factor;
    }
    struct ConstraintCase {
        float factor;
        ViewRect asked;
        int want_w, want_h;
    };
    // The second rectangle is 4000000000 wide, more than a 32-bit int holds, so a plain right
    // minus left would overflow before the clamp. In the third, factor 4 raises the minimum height
    // to 720 * 4 = 2880, while the width of 19990 is cut to the maximum.
    for (const ConstraintCase& c :
         {ConstraintCase{1.0f, ViewRect(0, 0, 40000, 40000), 16384, 16384},
          ConstraintCase{1.0f, ViewRect(-2000000000, 0, 2000000000, 900), 16384, 900},
          ConstraintCase{4.0f, ViewRect(10, 10, 20000, 100), 16384, 2880}}) {
        ASSERT_EQ(scale->setContentScaleFactor(c.factor), kResultTrue);
        ViewRect r = c.asked;
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, c.asked.left);
        EXPECT_EQ(r.top, c.asked.top);
        // The message prints the edges because the asked width itself may not fit an int.
        EXPECT_EQ(r.getWidth(), c.want_w) << c.asked.left << ".." << c.asked.right;
        EXPECT_EQ(r.getHeight(), c.want_h) << c.asked.top << ".." << c.asked.bottom;
    }
    // A frame beyond the largest size gets the editor at the largest.
    ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    ViewRect huge(0, 0, 32767, 40000);
    EXPECT_EQ(view->onSize(&huge), kResultOk);
    EXPECT_EQ(size(), (std::array<int, 2>{16384, 16384}));
    // A larger scale then shrinks the logical size to fit.
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(size(), (std::array<int, 2>{16384, 16384}));
    ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    // At factor 2 the limit of 16384 pixels leaves a logical side of 8192. Going back to factor 1
    // keeps that smaller logical size instead of restoring the earlier one.
    EXPECT_EQ(size(), (std::array<int, 2>{8192, 8192}));
    ViewRect normal(0, 0, 1120, 720);
    EXPECT_EQ(view->onSize(&normal), kResultOk);

    // An open window follows the clamped factor through the host, and draws.
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(100.0f), kResultTrue);
    EXPECT_EQ(frame_.last_resize.getWidth(), 4480);
    EXPECT_EQ(frame_.last_resize.getHeight(), 2880);
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    ViewRect beyond(0, 0, 40000, 40000);
    EXPECT_EQ(view->onSize(&beyond), kResultOk);
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{16384, 16384}));
    // Drawn back at the smallest size: 16384 squared would take gigabytes here.
    EXPECT_EQ(view->onSize(&normal), kResultOk);
    // The factor is still the clamped 4, so a frame of 1120 × 720 pixels is below the minimum and
    // the window stays at 4480 × 2880. No frame was run while it was 16384 square.
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    frame_.run(2);
    // The window's top left corner is on the screen; the header's margin there.
    EXPECT_EQ(window_.pixel(window_.child(), 16, 16), kBg);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    scale->release();
    close(view);
}

TEST_F(Vst3View, without_a_run_loop_the_view_is_refused_cleanly) {
    frame_.offer_run_loop = false;
    // The module's log is shared, so the search below covers only the text added after this point.
    const std::size_t mark = Module::get().log_text().size();
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(attach(view), kResultFalse);
    EXPECT_EQ(window_.child(), 0u);
    EXPECT_NE(Module::get().log_since(mark).find(
                  "[ERROR sorn::framework] Editor: the host's frame offers no run loop"),
              std::string::npos);
    close(view);
}

TEST_F(Vst3View, a_typed_value_reaches_the_host_as_one_gesture_by_either_road) {
    IPlugView* view = create_view();
    ASSERT_NE(view, nullptr);
    // The host window holds the focus before the view attaches, so that the later check can see it
    // come back there once the entry closes.
    window_.take_keyboard();
    ASSERT_EQ(attach(view), kResultOk);
    const Window editor = window_.child();
    frame_.run(3);
    const Vst::ParamID threshold = pid("threshold");

    // Keys reaching the focused window.
    window_.click(editor, kThresholdValueX, threshold_value_y(720));
    frame_.run(2);
    EXPECT_EQ(window_.focus(), editor);
    // Types "-6", with frames run after each key so that it is handled before the next one
    // arrives.
    for (KeySym k : {XK_minus, XK_6}) {
        window_.type(k);
        frame_.run(2);
    }
    window_.type(XK_Return);
    frame_.run(3);
    EXPECT_EQ(window_.key_presses(), 0) << "the host saw keys typed into the entry";
    EXPECT_EQ(window_.focus(), window_.id());
    // Typing the characters sends nothing to the host; only Return does, as a single gesture. Its
    // value is not compared here, only its kind.
    ASSERT_EQ(handler_.gestures.size(), 3u);
    EXPECT_EQ(handler_.gestures[0], (Gesture{'b', threshold, 0.0}));
    EXPECT_EQ(handler_.gestures[1].kind, 'p');
    EXPECT_EQ(handler_.gestures[2], (Gesture{'e', threshold, 0.0}));
    // Kept for comparison with the second entry, -12, which must give a lower normalized value.
    const double six_below = sorn_.normalized("threshold");

    // Keys the host hands on through the view: taken only while the entry is
    // open, each one answered as taken.
    handler_.gestures.clear();
    window_.click(editor, kThresholdValueX, threshold_value_y(720));
    frame_.run(2);
    // The host learns from the answer alone whether to use a key itself, so press and release must
    // both be claimed, or it would act on half of a keystroke.
    for (char16 c : {u'-', u'1', u'2'}) {
        EXPECT_EQ(view->onKeyDown(c, 0, 0), kResultTrue) << static_cast<int>(c);
        EXPECT_EQ(view->onKeyUp(c, 0, 0), kResultTrue) << static_cast<int>(c);
        frame_.run(1);
    }
    EXPECT_EQ(view->onKeyDown(0, 4 /* return */, 0), kResultTrue);
    frame_.run(3);
    // The entry has closed by now, yet this release still belongs to the view because it took the
    // press. The fresh press after it goes back to the host.
    EXPECT_EQ(view->onKeyUp(0, 4 /* return */, 0), kResultTrue)
        << "the release of the Enter it took";
    EXPECT_EQ(view->onKeyDown(u'1', 0, 0), kResultFalse) << "the entry is closed";
    ASSERT_EQ(handler_.gestures.size(), 3u);
    EXPECT_EQ(handler_.gestures[1].kind, 'p');
    EXPECT_LT(sorn_.normalized("threshold"), six_below);
    EXPECT_EQ(window_.key_presses(), 0);
    close(view);
}

}  // namespace
}  // namespace sorn::test::embed
