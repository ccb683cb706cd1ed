#include "editor_view.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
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

#if SMTG_OS_LINUX
// The run loop's callbacks, as a base of their own so the view answers the
// two handler interfaces only on Linux.
class RunLoopClient : public Linux::ITimerHandler, public Linux::IEventHandler {};
#else
class RunLoopClient {};
#endif

class EditorView final : public IPlugView, public IPlugViewContentScaleSupport, public RunLoopClient {
public:
    EditorView(FUnknown& owner, Editor& editor, ParamSetter& setter)
        : owner_(owner), editor_(editor), setter_(setter) {
        owner_.addRef();
    }

    ~EditorView() {
        close();
        if (frame_ != nullptr) frame_->release();
        owner_.release();
    }

    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID query_iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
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
    uint32 PLUGIN_API addRef() override { return refs_.add(); }
    uint32 PLUGIN_API release() override {
        const uint32 left = refs_.remove();
        if (left == 0) delete this;
        return left;
    }

    // IPlugView
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override {
        return type != nullptr && std::strcmp(type, native_platform) == 0 ? kResultTrue : kResultFalse;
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
        if (window_ != nullptr) {
            view_error("the host attached the view twice");
            return kResultFalse;
        }
#if SMTG_OS_LINUX
        // Nothing else would ever draw a frame or read the window's events.
        Linux::IRunLoop* loop = nullptr;
        if (frame_ == nullptr ||
            frame_->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk ||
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
        window_ = gui::EditorWindow::open(editor_, std::move(setter), {gui::kNativeApi, handle});
        if (window_ == nullptr) {
#if SMTG_OS_LINUX
            loop->release();
#endif
            return kResultFalse;  // the window shell logged why
        }
#if SMTG_OS_LINUX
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
        close();
        return kResultOk;
    }

    // Keys reach the window directly; the host's own shortcuts keep theirs.
    tresult PLUGIN_API onWheel(float /*distance*/) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }

    tresult PLUGIN_API getSize(ViewRect* size) override {
        if (size == nullptr) return kInvalidArgument;
        *size = current_rect();
        return kResultOk;
    }

    // The layout is drawn for one size: any other is answered with that one.
    tresult PLUGIN_API onSize(ViewRect* new_size) override {
        if (new_size == nullptr) return kInvalidArgument;
        const ViewRect want = current_rect();
        return new_size->getWidth() == want.getWidth() && new_size->getHeight() == want.getHeight()
                   ? kResultOk
                   : kResultFalse;
    }

    tresult PLUGIN_API onFocus(TBool /*state*/) override { return kResultOk; }

    tresult PLUGIN_API setFrame(IPlugFrame* frame) override {
        if (frame != nullptr) frame->addRef();
        if (frame_ != nullptr) frame_->release();
        frame_ = frame;
        return kResultOk;
    }

    tresult PLUGIN_API canResize() override { return kResultFalse; }

    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override {
        if (rect == nullptr) return kInvalidArgument;
        const ViewRect want = current_rect();
        rect->right = rect->left + want.getWidth();
        rect->bottom = rect->top + want.getHeight();
        return kResultTrue;
    }

    // IPlugViewContentScaleSupport
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override {
        if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
        const ViewRect before = current_rect();
        if (window_ != nullptr) {
            window_->set_scale(factor);
        } else {
            editor_.set_scale(factor);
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
        if (window_ != nullptr && fd == window_->fd()) window_->on_fd();
    }
#endif

private:
    ViewRect current_rect() const {
        const EditorGeometry g = editor_.geometry();
        const double scale = g.scale > 0.0f ? static_cast<double>(g.scale) : 1.0;
        return ViewRect(0, 0, static_cast<int32>(std::lround(g.width * scale)),
                        static_cast<int32>(std::lround(g.height * scale)));
    }

    void close() {
#if SMTG_OS_LINUX
        if (run_loop_ != nullptr) {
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
    IPlugFrame* frame_ = nullptr;
    std::unique_ptr<gui::EditorWindow> window_;
#if SMTG_OS_LINUX
    Linux::IRunLoop* run_loop_ = nullptr;
    bool timer_ = false;
    bool events_ = false;
#endif
};

#pragma GCC diagnostic pop

}  // namespace

IPlugView* create_editor_view(FUnknown& owner, Editor& editor, ParamSetter& setter) {
    return new EditorView(owner, editor, setter);
}

}  // namespace sorn::framework::vst3
