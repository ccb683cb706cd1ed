/*
 * Shows the product's editor inside a host window as a VST3 plug view. The host attaches a parent
 * window, which opens an EditorWindow there; sizes, scale factors and keys then pass through the
 * view to that window, or for size and scale straight to the editor while no window is open. On
 * Linux the host's run loop, reached through the frame, drives drawing and events, so setFrame has
 * to come before attached. Closing undoes the run loop registrations before the window goes, and
 * the owner is held until after that.
 */
#include "editor_view.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "sorn/framework/gui/editor_sizing.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/framework/log/logger.h"
#include "unknown.h"

namespace sorn::framework::vst3 {
namespace {

using namespace Steinberg;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#ifdef _WIN32
const char* const native_platform = kPlatformTypeHWND;
#else
const char* const native_platform = kPlatformTypeX11EmbedWindowID;
#endif

void view_error(const std::string& message) {
    log_error(kFrameworkLogTarget, "Editor: " + message);
}

// The VST3 virtual key codes (the SDK's VirtualKeyCodes) of the keys a text
// entry uses, and its modifier bits (KeyModifier).
enum : int16 {
    vk_back = 1,
    vk_tab = 2,
    vk_return = 4,
    vk_escape = 6,
    vk_space = 7,
    vk_end = 9,
    vk_home = 10,
    vk_left = 11,
    vk_up = 12,
    vk_right = 13,
    vk_down = 14,
    vk_page_up = 15,
    vk_page_down = 16,
    vk_enter = 19,
    vk_insert = 21,
    vk_delete = 22,
};
enum : int16 { mod_shift = 1 << 0, mod_alt = 1 << 1, mod_command = 1 << 2, mod_control = 1 << 3 };

// Codes outside the table give nothing, and host_key_of then relies on the character alone.
std::optional<gui::Key> key_of_code(int16 code) {
    switch (code) {
        case vk_back: return gui::Key::backspace;
        case vk_tab: return gui::Key::tab;
        case vk_return: return gui::Key::enter;
        case vk_escape: return gui::Key::escape;
        case vk_space: return gui::Key::space;
        case vk_end: return gui::Key::end;
        case vk_home: return gui::Key::home;
        case vk_left: return gui::Key::left;
        case vk_up: return gui::Key::up;
        case vk_right: return gui::Key::right;
        case vk_down: return gui::Key::down;
        case vk_page_up: return gui::Key::page_up;
        case vk_page_down: return gui::Key::page_down;
        case vk_enter: return gui::Key::keypad_enter;
        case vk_insert: return gui::Key::insert;
        case vk_delete: return gui::Key::del;
        default: return std::nullopt;
    }
}

// Hosts give a character, a virtual key code, or both; control characters
// stand for their keys.
gui::HostKey host_key_of(char16 key, int16 code, int16 modifiers, bool down) {
    gui::HostKey k;
    k.down = down;
    k.shift = (modifiers & mod_shift) != 0;
    k.alt = (modifiers & mod_alt) != 0;
    // On Linux and Windows the command bit is the Ctrl key.
    k.ctrl = (modifiers & (mod_command | mod_control)) != 0;
    // The code's key comes first and a character that names a key replaces it, so a host sending
    // only u'\t' with code 0 still yields tab.
    k.key = key_of_code(code);
    switch (key) {
        case 0: break;
        case u'\b': k.key = gui::Key::backspace; break;
        case u'\t': k.key = gui::Key::tab; break;
        case u'\r':
        case u'\n': k.key = gui::Key::enter; break;
        case 0x1b: k.key = gui::Key::escape; break;
        case 0x7f: k.key = gui::Key::del; break;
        default:
            // Control characters not handled above produce no text and leave the key found from
            // the code.
            if (key >= 0x20) {
                k.text = key;
                switch (key) {
                    // Both cases name the same key, so Shift or Caps Lock does not change it; the
                    // text keeps the case.
                    case u'a':
                    case u'A': k.key = gui::Key::a; break;
                    case u'c':
                    case u'C': k.key = gui::Key::c; break;
                    case u'v':
                    case u'V': k.key = gui::Key::v; break;
                    case u'x':
                    case u'X': k.key = gui::Key::x; break;
                    case u'y':
                    case u'Y': k.key = gui::Key::y; break;
                    case u'z':
                    case u'Z': k.key = gui::Key::z; break;
                    case u' ': k.key = gui::Key::space; break;
                    default: break;
                }
            }
            break;
    }
    return k;
}

#if SMTG_OS_LINUX
// The run loop's callbacks, as a base of their own so the view answers the
// two handler interfaces only on Linux.
class RunLoopClient : public Linux::ITimerHandler, public Linux::IEventHandler {};
#else
class RunLoopClient {};
#endif

// Lives by its reference count and holds counted references to the owner, the frame and, while
// attached on Linux, the run loop.
class EditorView final : public IPlugView,
                         public IPlugViewContentScaleSupport,
                         public RunLoopClient {
public:
    EditorView(FUnknown& owner, Editor& editor, ParamSetter& setter)
        : owner_(owner), editor_(editor), setter_(setter) {
        // The editor and the setter are plain references into the owner, so this count keeps them
        // valid even if the host lets go of the component before the view.
        owner_.addRef();
    }

    ~EditorView() {
        // The window works on the editor and setter, so it has to be gone before the owner's
        // release, which may destroy both.
        close();
        if (frame_ != nullptr) frame_->release();
        owner_.release();
    }

    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID query_iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // Several bases derive from FUnknown, so the cast has to name one. Using IPlugView for
        // both ids gives the host the same pointer for the same object.
        if (answer<IPlugView>(query_iid, FUnknown::iid, this, obj) ||
            answer<IPlugView>(query_iid, IPlugView::iid, this, obj) ||
            answer<IPlugViewContentScaleSupport>(query_iid, IPlugViewContentScaleSupport::iid, this,
                                                 obj)
#if SMTG_OS_LINUX
            || answer<Linux::ITimerHandler>(query_iid, Linux::ITimerHandler::iid, this, obj) ||
            answer<Linux::IEventHandler>(query_iid, Linux::IEventHandler::iid, this, obj)
#endif
        ) {
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override {
        return refs_.add();
    }
    uint32 PLUGIN_API release() override {
        const uint32 left = refs_.remove();
        // No member may be touched after this, which is why the count to return sits in a local.
        if (left == 0) delete this;
        return left;
    }

    // IPlugView
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
        return type != nullptr && std::strcmp(type, native_platform) == 0 ? kResultTrue
                                                                          : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override {
        if (isPlatformTypeSupported(type) != kResultTrue) {
            view_error(std::string("platform type ") + (type != nullptr ? type : "(none)") +
                       " is not supported");
            return kResultFalse;
        }
        if (parent == nullptr) {
            view_error("attached without a parent window");
            return kInvalidArgument;
        }
        // Tested before a run loop is acquired, so this early return has nothing to give back.
        if (window_ != nullptr) {
            view_error("the host attached the view twice");
            return kResultFalse;
        }
#if SMTG_OS_LINUX
        // Nothing else would ever draw a frame or read the window's events.
        Linux::IRunLoop* loop = nullptr;
        // A successful query hands over a reference to the run loop. It is this view's to release,
        // either on the failure path below or in close().
        if (frame_ == nullptr ||
            frame_->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) !=
                kResultOk ||
            loop == nullptr) {
            view_error("the host's frame offers no run loop");
            return kResultFalse;
        }
        const auto handle = reinterpret_cast<std::uintptr_t>(parent);
#else
        const auto handle = reinterpret_cast<std::uintptr_t>(parent);
#endif
        // The setter belongs to the owner, which this view keeps alive.
        std::shared_ptr<ParamSetter> setter(std::shared_ptr<void>{}, &setter_);
        // The setter pointer has no control block, so dropping it deletes nothing; the window must
        // not outlive the owner.
        window_ = gui::EditorWindow::open(editor_, std::move(setter), {gui::kNativeApi, handle});
        if (window_ == nullptr) {
#if SMTG_OS_LINUX
            // run_loop_ is not set yet, so close() would not release this reference.
            loop->release();
#endif
            return kResultFalse;  // the window shell logged why
        }
#if SMTG_OS_LINUX
        // From here close() owns the clean-up; timer_ and events_ record which registrations
        // succeeded, so that just those are undone.
        run_loop_ = loop;
        if (run_loop_->registerTimer(this, gui::EditorWindow::kFrameIntervalMs) == kResultOk) {
            timer_ = true;
        } else {
            view_error("the host's run loop refused a frame timer");
        }
        if (run_loop_->registerEventHandler(this, window_->fd()) == kResultOk) events_ = true;
#endif
        return kResultOk;
    }

    tresult PLUGIN_API removed() override {
        // Leaves window_ null, so the view can be attached again; the frame stays until setFrame
        // or the destructor.
        close();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float /*distance*/) override {
        return kResultFalse;
    }
    // Keys the host hands on go to an open text entry; every other key stays
    // the host's, so its shortcuts keep working.
    tresult PLUGIN_API onKeyDown(char16 key, int16 code, int16 modifiers) override {
        return window_ != nullptr && window_->host_key(host_key_of(key, code, modifiers, true))
                   ? kResultTrue
                   : kResultFalse;
    }
    tresult PLUGIN_API onKeyUp(char16 key, int16 code, int16 modifiers) override {
        return window_ != nullptr && window_->host_key(host_key_of(key, code, modifiers, false))
                   ? kResultTrue
                   : kResultFalse;
    }

    tresult PLUGIN_API getSize(ViewRect* size) override {
        if (size == nullptr) return kInvalidArgument;
        *size = current_rect();
        return kResultOk;
    }

    // A fixed editor answers any other size with false. A resizable one
    // follows the host's frame, clamped to its minimum: a host that shrank
    // its frame further still shows the editor, clipped.
    tresult PLUGIN_API onSize(ViewRect* new_size) override {
        if (new_size == nullptr) return kInvalidArgument;
        if (!editor_.minimum_size()) {
            const ViewRect want = current_rect();
            return new_size->getWidth() == want.getWidth() &&
                           new_size->getHeight() == want.getHeight()
                       ? kResultOk
                       : kResultFalse;
        }
        // The host speaks in pixels and the editor in logical units, so the size is first adjusted
        // to one the editor allows, then converted.
        const gui::PixelSize pixels = gui::adjusted_pixel_size(editor_, extent_of(*new_size));
        const LogicalSize size = gui::logical_size(editor_, pixels);
        if (window_ != nullptr) {
            window_->set_size(size);
        } else {
            editor_.set_size(size);
        }
        return kResultOk;
    }

    tresult PLUGIN_API onFocus(TBool /*state*/) override {
        return kResultOk;
    }

    tresult PLUGIN_API setFrame(IPlugFrame* frame) override {
        // Taking the new reference before dropping the old one matters when the host passes the
        // same frame again: the other order could destroy it in between. Null just clears the
        // frame.
        if (frame != nullptr) frame->addRef();
        if (frame_ != nullptr) frame_->release();
        frame_ = frame;
        return kResultOk;
    }

    tresult PLUGIN_API canResize() override {
        return editor_.minimum_size() ? kResultTrue : kResultFalse;
    }

    // The rectangle the editor accepts nearest to the host's, at the same corner.
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        // The left and top edges stay put. A rectangle from (10, 20) to (410, 320) is 400 by 300;
        // if the editor allows 500 by 300, right becomes 510 and bottom stays 320.
        const gui::PixelSize allowed = gui::adjusted_pixel_size(editor_, extent_of(*rect));
        rect->right = rect->left + static_cast<int32>(allowed.width);
        rect->bottom = rect->top + static_cast<int32>(allowed.height);
        return kResultTrue;
    }

    // IPlugViewContentScaleSupport
    // Any finite positive factor is taken, clamped to what the editor can draw.
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override {
        // NaN compares false with everything, so the sign test alone would let it through.
        if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
        // Measured before and after because a clamped factor may leave the pixel size as it was;
        // the host is asked to resize an open view just when the size really changed.
        const ViewRect before = current_rect();
        if (window_ != nullptr) {
            window_->set_scale(factor);
        } else {
            gui::apply_scale(editor_, factor);
        }
        ViewRect after = current_rect();
        if (frame_ != nullptr && window_ != nullptr &&
            (after.getWidth() != before.getWidth() || after.getHeight() != before.getHeight())) {
            frame_->resizeView(this, &after);
        }
        return kResultTrue;
    }

#if SMTG_OS_LINUX
    // Linux::ITimerHandler
    void PLUGIN_API onTimer() override {
        if (window_ != nullptr) window_->on_timer();
    }
    // Linux::IEventHandler
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override {
        // Readiness of a descriptor other than the window's own is ignored.
        if (window_ != nullptr && fd == window_->fd()) window_->on_fd();
    }
#endif

private:
    // In 64 bits: a host's rectangle may span more than an int32 holds.
    static gui::PixelSize extent_of(const ViewRect& r) {
        // Widening the first operand makes the whole subtraction 64-bit: from -2,000,000,000 to
        // 2,000,000,000 is 4,000,000,000, beyond the int32 maximum of 2,147,483,647.
        return {static_cast<std::int64_t>(r.right) - r.left,
                static_cast<std::int64_t>(r.bottom) - r.top};
    }

    ViewRect current_rect() const {
        // Taken from the editor, not the window, so the size is known before attaching too. The
        // corner is always the origin.
        const gui::PixelSize size = gui::pixel_size(editor_);
        return ViewRect(0, 0, static_cast<int32>(size.width), static_cast<int32>(size.height));
    }

    // Runs from both removed() and the destructor; clearing the members makes a second call do
    // nothing.
    void close() {
#if SMTG_OS_LINUX
        if (run_loop_ != nullptr) {
            // The run loop holds a bare pointer to this view, so it must forget it before the view
            // or its window goes, and before the reference to the loop is released.
            if (timer_) run_loop_->unregisterTimer(this);
            if (events_) run_loop_->unregisterEventHandler(this);
            run_loop_->release();
        }
        run_loop_ = nullptr;
        timer_ = false;
        events_ = false;
#endif
        window_.reset();
    }

    RefCount refs_;
    FUnknown& owner_;
    Editor& editor_;
    ParamSetter& setter_;
    // A counted reference, null until the host calls setFrame.
    IPlugFrame* frame_ = nullptr;
    // Non-null exactly while the view is attached; the other methods test it for that.
    std::unique_ptr<gui::EditorWindow> window_;
#if SMTG_OS_LINUX
    Linux::IRunLoop* run_loop_ = nullptr;
    bool timer_ = false;
    bool events_ = false;
#endif
};

#pragma GCC diagnostic pop

}  // namespace

// The view is made with new because its own release() deletes it; the caller must not delete it
// directly.
IPlugView* create_editor_view(FUnknown& owner, Editor& editor, ParamSetter& setter) {
    return new EditorView(owner, editor, setter);
}

}  // namespace sorn::framework::vst3
