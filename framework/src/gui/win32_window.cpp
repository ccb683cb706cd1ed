/*
 * Shows an editor as a child of the host's HWND and paints it with an OpenGL 3.2 context of its
 * own, all on the host's GUI thread. Window messages become GUI input and wake the pacer; a timer
 * asks the pacer whether a frame is due, and draw() lays the editor out and paints only when
 * needed. Size and scale live in the editor, and the window follows them. The host may have a GL
 * context current at any time, so each stretch of our GL work saves and restores it. teardown()
 * undoes open() in reverse, also after a failure halfway.
 */
#include "sorn/framework/gui/editor_window.h"

// Wide-character names throughout (IDC_ cursors included).
#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <windowsx.h>

// After windows.h, whose declarations it uses.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "frame_pacer.h"
#include "host_keys.h"
#include "sorn/framework/gui/editor.h"
#include "sorn/framework/gui/editor_sizing.h"
#include "sorn/framework/gui/frame_geometry.h"
#include "sorn/framework/gui/gl_loader.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/open_url.h"
#include "sorn/framework/log/logger.h"

// WGL_ARB_create_context, declared here so that no wglext.h is needed.
#define SORN_WGL_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define SORN_WGL_CONTEXT_MINOR_VERSION_ARB 0x2092
#define SORN_WGL_CONTEXT_PROFILE_MASK_ARB 0x9126
#define SORN_WGL_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001

namespace sorn::framework::gui {

namespace {

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapInterval = BOOL(WINAPI*)(int);

// Timer IDs count per window, so several editors in one host do not clash.
constexpr UINT_PTR kFrameTimer = 1;

// Finds the module by an address inside it, because a null module name would give the host's
// executable instead of this DLL. The reference count is left alone, so nothing has to be freed.
HMODULE this_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&this_module), &module);
    return module;
}

// wglGetProcAddress knows only what opengl32.dll does not export itself.
GlProc wgl_proc(const char* name) {
    PROC p = wglGetProcAddress(name);
    const auto v = reinterpret_cast<std::intptr_t>(p);
    // Some drivers report an unknown name as 1, 2, 3 or -1 instead of null. Such names are looked
    // up in opengl32.dll, which is loaded once and kept.
    if (p == nullptr || v == 1 || v == 2 || v == 3 || v == -1) {
        static HMODULE gl = LoadLibraryW(L"opengl32.dll");
        p = gl != nullptr ? GetProcAddress(gl, name) : nullptr;
    }
    // Through void*: PROC and the GL signatures are unrelated function types.
    return reinterpret_cast<GlProc>(reinterpret_cast<void*>(p));
}

// Remembers the context current at construction and puts it back once, either at restore() or at
// the end of the scope. Call restore() early when code that follows should run with the host's
// context.
class HostGlScope {
public:
    HostGlScope() : dc_(wglGetCurrentDC()), context_(wglGetCurrentContext()) {}
    ~HostGlScope() { restore(); }
    HostGlScope(const HostGlScope&) = delete;
    HostGlScope& operator=(const HostGlScope&) = delete;
    void restore() {
        if (done_) return;
        done_ = true;
        wglMakeCurrent(dc_, context_);  // both null clears ours
    }

private:
    HDC dc_;
    HGLRC context_;
    bool done_ = false;
};

// Letters use their upper-case ASCII code as virtual key, whatever the Shift state. Keys without
// an entry are not reported as keys; typed text arrives separately through WM_CHAR.
std::optional<Key> key_of(WPARAM vk) {
    switch (vk) {
        case VK_TAB: return Key::tab;
        case VK_LEFT: return Key::left;
        case VK_RIGHT: return Key::right;
        case VK_UP: return Key::up;
        case VK_DOWN: return Key::down;
        case VK_PRIOR: return Key::page_up;
        case VK_NEXT: return Key::page_down;
        case VK_HOME: return Key::home;
        case VK_END: return Key::end;
        case VK_INSERT: return Key::insert;
        case VK_DELETE: return Key::del;
        case VK_BACK: return Key::backspace;
        case VK_SPACE: return Key::space;
        case VK_RETURN: return Key::enter;
        case VK_ESCAPE: return Key::escape;
        case 'A': return Key::a;
        case 'C': return Key::c;
        case 'V': return Key::v;
        case 'X': return Key::x;
        case 'Y': return Key::y;
        case 'Z': return Key::z;
        default: return std::nullopt;
    }
}

LPCWSTR cursor_shape(Cursor c) {
    switch (c) {
        case Cursor::text: return IDC_IBEAM;
        case Cursor::hand: return IDC_HAND;
        case Cursor::resize_all: return IDC_SIZEALL;
        case Cursor::resize_ew: return IDC_SIZEWE;
        case Cursor::resize_ns: return IDC_SIZENS;
        case Cursor::not_allowed: return IDC_NO;
        default: return IDC_ARROW;
    }
}

// The drawable limits of the first context, for every later window too.
void ask_gl_limits() {
    // Asked once per process, and only with a context current, since glGetIntegerv needs one.
    if (gl_limits_known()) return;
    GLint viewport[2] = {0, 0};
    GLint texture = 0;
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    note_gl_limits(viewport[0], viewport[1], texture);
    log_trace(kFrameworkLogTarget,
              "Editor: windows at most " + std::to_string(max_pixel_side()) + " pixels a side");
}

}  // namespace

// State of one window. The editor is borrowed and must outlive it; window, device context, GL
// context and window class are owned and given up in teardown().
struct EditorWindow::Impl {
    framework::Editor* editor = nullptr;
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
    GuiContext ui;
    float scale = 1.0f;
    double width = 0;
    double height = 0;
    std::uint64_t frames = 0;
    Cursor cursor = Cursor::arrow;
    bool tracking_leave = false;
    // First half of a UTF-16 pair, kept until the WM_CHAR with the second half; 0 when none is
    // pending.
    wchar_t high_surrogate = 0;
    FramePacer pacer;
    bool open_flag = false;
    std::wstring class_name;
    // While the editor wants the keyboard we hold the focus; who had it before.
    bool holds_focus = false;
    HWND focus_before = nullptr;
    // Keys the host handed on whose release the editor still has to see.
    HostKeysDown host_keys_down{};

    int pixel_width() const { return pixel_side(width, scale); }
    int pixel_height() const { return pixel_side(height, scale); }
    // Takes the editor's geometry; true when it differs from the window's.
    bool follow_geometry() {
        const EditorGeometry g = editor->geometry();
        // A scale of 0, a negative one or NaN counts as 1, so the pixel size never rests on an
        // unusable factor.
        const float s = g.scale > 0.0f ? g.scale : 1.0f;
        if (g.width == width && g.height == height && s == scale) return false;
        width = g.width;
        height = g.height;
        scale = s;
        return true;
    }
    // Position, stacking order and activation stay as they are; only the size is ours to change.
    void resize_window() const {
        SetWindowPos(window, nullptr, 0, 0, pixel_width(), pixel_height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The editor's layout size and pixels per point for this window.
    FrameGeometry frame_geometry() const {
        return gui::frame_geometry(*editor, width, height, scale, pixel_width(), pixel_height());
    }

    void pointer(LPARAM lp) {
        // Mouse messages count pixels, the layout counts points: at 2 pixels per point, x = 300
        // becomes 150. The coordinates are signed, so a captured drag past the left edge gives a
        // negative x.
        const float inv = 1.0f / frame_geometry().scale;
        ui.pointer_moved(static_cast<float>(GET_X_LPARAM(lp)) * inv,
                         static_cast<float>(GET_Y_LPARAM(lp)) * inv);
    }
    void modifiers() {
        // GetKeyState sets the top bit for a held key, which makes the value negative. It reports
        // the state as of the message being handled, not the keyboard's state right now.
        ui.modifiers(GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0,
                     GetKeyState(VK_MENU) < 0,
                     GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0);
    }
    void draw();
    void follow_keyboard_wish();
    void give_focus_back();
    void teardown();
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
};

// Focus changes only when the wish does: a user who clicks into the host
// while an entry is open keeps the focus where they put it.
void EditorWindow::Impl::follow_keyboard_wish() {
    const bool wants = editor->wants_keyboard();
    if (wants == holds_focus) return;
    if (wants) {
        // SetFocus can fail, so the result is checked. If it did, holds_focus stays false and the
        // next draw() tries again.
        focus_before = SetFocus(window);
        holds_focus = GetFocus() == window;
    } else {
        give_focus_back();
    }
}

void EditorWindow::Impl::give_focus_back() {
    holds_focus = false;
    // holds_focus is cleared even when the focus is already elsewhere, so the next wish for the
    // keyboard is acted on again.
    if (GetFocus() != window) return;  // someone else has taken it meanwhile
    HWND back = focus_before;
    // The earlier owner may be unknown, ourselves or destroyed by now; the host's window stands in
    // for it.
    if (back == nullptr || back == window || !IsWindow(back)) back = GetParent(window);
    SetFocus(back);
}

// Lays out one frame and paints it if the pacer says so. The order matters: GL work first, then
// the host's context back, then the cursor, URLs and focus, which may run code outside this
// window.
void EditorWindow::Impl::draw() {
    if (context == nullptr) return;
    const double dt = pacer.dt(std::chrono::steady_clock::now(), kFrameIntervalMs);

    HostGlScope host;
    if (!wglMakeCurrent(dc, context)) return;
    // Extension addresses can differ between contexts, and another window may have filled the
    // shared table since our last frame.
    load_gl_functions(wgl_proc);
    const FrameGeometry g = frame_geometry();
    const bool changed =
        ui.layout(g.width, g.height, g.scale, dt, [this](GuiContext& c) { editor->draw(c); });
    // Without a paint the window keeps showing the last swapped frame, so an idle editor costs a
    // layout at most.
    if (pacer.paint(changed)) {
        glViewport(0, 0, pixel_width(), pixel_height());
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ui.paint();
        SwapBuffers(dc);
        ++frames;
    }
    // SetFocus below sends messages to host windows synchronously, and their handlers should find
    // their own context current.
    host.restore();
    pacer.done(ui.at_rest());

    if (ui.cursor() != cursor) {
        cursor = ui.cursor();
        POINT p;
        // The cursor belongs to whichever window is under the pointer, so it is changed at once
        // only over ours; otherwise WM_SETCURSOR applies it later.
        if (GetCursorPos(&p) && WindowFromPoint(p) == window)
            SetCursor(cursor == Cursor::none ? nullptr
                                             : LoadCursorW(nullptr, cursor_shape(cursor)));
    }
    for (const std::string& url : ui.take_url_requests())
        open_url(url);
    follow_keyboard_wish();
}

// Returning ends a message here; breaking out of the switch hands it on to DefWindowProcW, as
// WM_SIZE does.
LRESULT EditorWindow::Impl::handle(UINT msg, WPARAM wp, LPARAM lp) {
    // Input may change the picture: lay the next frame out.
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
        (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_MOUSELEAVE || msg == WM_KILLFOCUS ||
        msg == WM_SETFOCUS)
        pacer.wake();
    switch (msg) {
        case WM_TIMER:
            if (wp == kFrameTimer && pacer.due([this] { return editor->wants_frame(); })) draw();
            return 0;
        case WM_PAINT: {
            // Nothing is drawn between the two calls: they mark the window as painted, without
            // which Windows would keep sending WM_PAINT. The GL frame follows on our own device
            // context.
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            pacer.repaint();  // the window's pixels are gone
            draw();
            return 0;
        }
        case WM_SIZE: pacer.repaint(); break;
        // Claims the background as erased, so Windows does not fill it and cause flicker between
        // frames.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE:
            // A leave request serves only once, so it is made again on the first move after each
            // WM_MOUSELEAVE.
            if (!tracking_leave) {
                TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, window, 0};
                tracking_leave = TrackMouseEvent(&t) != 0;
            }
            pointer(lp);
            return 0;
        case WM_MOUSELEAVE:
            tracking_leave = false;
            ui.pointer_left();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            const bool down =
                msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
            const PointerButton b =
                (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)   ? PointerButton::primary
                : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) ? PointerButton::secondary
                                                                 : PointerButton::middle;
            // The position goes first, so that the click lands where the button changed and not at
            // the last move.
            pointer(lp);
            ui.button(b, down);
            if (down) {
                SetCapture(window);
            } else if (GetCapture() == window &&
                       (wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) {
                ReleaseCapture();
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            // One notch is WHEEL_DELTA, 120, so a fine wheel that sends 60 scrolls by 0.5.
            ui.wheel(0, static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA);
            return 0;
        case WM_MOUSEHWHEEL:
            // Windows counts a tilt to the right as positive; the sign is turned for the GUI.
            ui.wheel(-static_cast<float>(GET_WHEEL_DELTA_WPARAM(wp)) / WHEEL_DELTA, 0);
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: {
            modifiers();
            const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
            // Both Enter keys share VK_RETURN; only the extended flag marks the one on the keypad.
            if (wp == VK_RETURN && (HIWORD(lp) & KF_EXTENDED) != 0) {
                ui.key(Key::keypad_enter, down);
            } else if (const auto key = key_of(wp)) {
                ui.key(*key, down);
            }
            return 0;
        }
        case WM_CHAR: {
            const auto unit = static_cast<wchar_t>(wp);
            if (unit >= 0xD800 && unit < 0xDC00) {
                high_surrogate = unit;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                // Joins the halves: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. A second half with no first is dropped.
                if (high_surrogate != 0)
                    ui.text(0x10000 + ((static_cast<char32_t>(high_surrogate) - 0xD800) << 10) +
                            (unit - 0xDC00));
                high_surrogate = 0;
            } else {
                ui.text(unit);
            }
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS;  // keep the host's dialog from taking keys
        case WM_SETCURSOR:
            // Borders and other non-client parts keep the system's cursor.
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(cursor == Cursor::none ? nullptr
                                                 : LoadCursorW(nullptr, cursor_shape(cursor)));
                return TRUE;
            }
            break;
        // Releases of keys still held now go to another window, so the GUI has to be told.
        // holds_focus stays set, which keeps draw() from pulling the focus back.
        case WM_KILLFOCUS: ui.focus_lost(); return 0;
        default: break;
    }
    return DefWindowProcW(window, msg, wp, lp);
}

namespace {

// WM_NCCREATE carries the Impl from CreateWindowExW and ties it to the window. Messages sent
// before that, or after teardown() has cleared the pointer, get the default treatment.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        auto* impl = static_cast<EditorWindow::Impl*>(create->lpCreateParams);
        impl->window = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
    }
    auto* impl = reinterpret_cast<EditorWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    return impl->handle(msg, wp, lp);
}

}  // namespace

// Accepts an Impl filled only in part, since open() calls it at several stages. The focus goes
// back while the window still exists, and the renderer shuts down while its context does.
void EditorWindow::Impl::teardown() {
    if (window != nullptr) KillTimer(window, kFrameTimer);
    if (holds_focus && window != nullptr) give_focus_back();
    if (context != nullptr) {
        HostGlScope host;
        // The renderer can delete its GL objects only with their context current.
        if (wglMakeCurrent(dc, context)) {
            load_gl_functions(wgl_proc);
            ui.shutdown_renderer();
        }
        host.restore();
        wglDeleteContext(context);
        context = nullptr;
    }
    if (dc != nullptr) ReleaseDC(window, dc);
    dc = nullptr;
    if (window != nullptr) {
        // Cut off first, so that the messages DestroyWindow sends no longer reach this Impl.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    window = nullptr;
    // Comes last, because a class cannot be unregistered while a window of it exists.
    if (!class_name.empty()) UnregisterClassW(class_name.c_str(), this_module());
}

// Returns null on failure, with the reason logged and stored in error if given. The pixel format
// must be set before any GL context is made, and the context before the renderer and the editor's
// content.
std::unique_ptr<EditorWindow> EditorWindow::open(framework::Editor& editor,
                                                 std::shared_ptr<ParamSetter> setter,
                                                 ParentWindow parent, std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<EditorWindow> {
        log_error(kFrameworkLogTarget, "Cannot open the editor window: " + why);
        if (error != nullptr) *error = why;
        return nullptr;
    };
    if (parent.api != ParentWindow::Api::win32)
        return fail("only HWND parent windows are supported here");
    HWND parent_window = reinterpret_cast<HWND>(parent.handle);
    if (parent_window == nullptr || !IsWindow(parent_window)) return fail("no parent window");

    auto impl = std::make_unique<Impl>();
    impl->editor = &editor;
    const EditorGeometry g = editor.geometry();
    apply_scale(editor, g.scale > 0.0f ? g.scale : 1.0f);  // a size the driver can draw
    impl->follow_geometry();

    // One class per window, named after it: two plug-in DLLs in one host must
    // not share a class whose procedure lives in only one of them.
    const HMODULE module = this_module();
    impl->class_name =
        L"SornEditor" + std::to_wstring(reinterpret_cast<std::uintptr_t>(impl.get()));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A private device context keeps its pixel format and can be held for the window's whole life,
    // as draw() does.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = impl->class_name.c_str();
    if (RegisterClassExW(&wc) == 0) return fail("cannot register the window class");

    const std::string title8(editor.title());
    const std::wstring title(title8.begin(), title8.end());
    // The result is not used: window_proc stores the handle in impl->window during this call.
    CreateWindowExW(0, impl->class_name.c_str(), title.c_str(),
                    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                    impl->pixel_width(), impl->pixel_height(), parent_window, nullptr, module,
                    impl.get());
    if (impl->window == nullptr) {
        impl->teardown();
        return fail("cannot create a child of the host's window");
    }
    impl->dc = GetDC(impl->window);

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(impl->dc, &pfd);
    // Windows lets a window's pixel format be set only once, so there is no second try on this
    // window.
    if (format == 0 || !SetPixelFormat(impl->dc, format, &pfd)) {
        impl->teardown();
        return fail("no OpenGL pixel format");
    }

    {
        HostGlScope host;
        // wglCreateContextAttribsARB is only reachable through a context.
        HGLRC legacy = wglCreateContext(impl->dc);
        if (legacy != nullptr && wglMakeCurrent(impl->dc, legacy)) {
            auto create =
                reinterpret_cast<CreateContextAttribs>(wgl_proc("wglCreateContextAttribsARB"));
            const int attribs[] = {SORN_WGL_CONTEXT_MAJOR_VERSION_ARB,
                                   3,
                                   SORN_WGL_CONTEXT_MINOR_VERSION_ARB,
                                   2,
                                   SORN_WGL_CONTEXT_PROFILE_MASK_ARB,
                                   SORN_WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                   0};
            if (create != nullptr) impl->context = create(impl->dc, nullptr, attribs);
            wglMakeCurrent(nullptr, nullptr);
        }
        if (legacy != nullptr) wglDeleteContext(legacy);
        if (impl->context == nullptr) {
            host.restore();
            impl->teardown();
            return fail("no OpenGL 3.2 context");
        }
        if (!wglMakeCurrent(impl->dc, impl->context)) {
            // The host's context returns before teardown(), whose own scope would otherwise record
            // ours as the one to go back to.
            host.restore();
            impl->teardown();
            return fail("cannot make the OpenGL context current");
        }
        if (auto swap = reinterpret_cast<SwapInterval>(wgl_proc("wglSwapIntervalEXT")))
            swap(0);  // never wait for vblank on the host's GUI thread
        // The renderer's set-up calls through the function table, so the table is filled first.
        if (!load_gl_functions(wgl_proc) || !impl->ui.init_renderer()) {
            host.restore();
            impl->teardown();
            return fail("OpenGL 3.2 functions missing");
        }
        ask_gl_limits();
        // A context that draws less than the window was made for.
        apply_scale(editor, impl->scale);
        // The driver's limits may have lowered the scale, in which case the window made above is
        // too large.
        if (impl->follow_geometry()) impl->resize_window();
        editor.build(impl->ui, std::move(setter));
        host.restore();
    }
    // Frames on the thread that opened the window: the host's GUI thread.
    SetTimer(impl->window, kFrameTimer, kFrameIntervalMs, nullptr);
    // Announced only once nothing can fail any more; open_flag makes the destructor take back
    // exactly this call.
    editor.set_open(true);
    impl->open_flag = true;
    return std::unique_ptr<EditorWindow>(new EditorWindow(std::move(impl)));
}

EditorWindow::EditorWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The editor hears of the closing while window and renderer still exist.
EditorWindow::~EditorWindow() {
    if (impl_->open_flag) impl_->editor->set_open(false);
    impl_->teardown();
}

// There is no descriptor to watch: window messages drive everything, so on_fd() has nothing to do.
int EditorWindow::fd() const {
    return -1;
}
void EditorWindow::on_fd() {}
void EditorWindow::on_timer() {
    // Asks the same pacer as WM_TIMER, so a host that also calls this goes through the same check.
    if (impl_->pacer.due([this] { return impl_->editor->wants_frame(); })) impl_->draw();
}

// Draws nothing itself; the pacer is told that the picture must be painted anew.
void EditorWindow::request_frame() {
    impl_->pacer.repaint();
}

void EditorWindow::set_scale(float scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // infinity needs its own test.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    impl_->pacer.repaint();
    apply_scale(*impl_->editor, scale);
    // The window takes the size the editor settled on, which may differ from what the scale asked
    // for.
    if (impl_->follow_geometry()) impl_->resize_window();
}

void EditorWindow::set_size(const LogicalSize& size) {
    if (!(size.width > 0.0) || !(size.height > 0.0)) return;
    impl_->pacer.repaint();
    // Fitted to the current scale before the editor sees it, so the window follows the fitted size
    // and not the raw request.
    impl_->editor->set_size(fitted_logical_size(size, impl_->scale));
    if (impl_->follow_geometry()) impl_->resize_window();
}

// For keys the host passes by call instead of by window message. host_keys_down lasts between
// calls, so a release finds its press even if the editor has stopped wanting the keyboard.
bool EditorWindow::host_key(const HostKey& k) {
    impl_->pacer.wake();
    return feed_host_key(impl_->ui, impl_->host_keys_down, impl_->editor->wants_keyboard(), k);
}

std::uintptr_t EditorWindow::handle() const {
    return reinterpret_cast<std::uintptr_t>(impl_->window);
}

double EditorWindow::width() const {
    return impl_->width;
}
double EditorWindow::height() const {
    return impl_->height;
}
// Counts frames swapped to the screen; a layout that was not painted does not add to it.
std::uint64_t EditorWindow::frames() const {
    return impl_->frames;
}
std::uint64_t EditorWindow::frames_laid_out() const {
    return impl_->pacer.laid_out();
}

}  // namespace sorn::framework::gui
