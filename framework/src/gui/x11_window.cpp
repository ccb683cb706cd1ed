/*
 * Embeds an editor as a child of a host's X11 window, over its own X connection and with an OpenGL
 * 3.2 core context. Events read by on_fd go through handle into the GuiContext and mark the pacer;
 * on_timer drains them again and calls draw when a frame is due. The editor owns the geometry: a
 * size or scale goes to it first, and the window then copies what it settled on. The X error
 * handler and the current GL context are shared with the host, so both are borrowed for short
 * scopes and put back.
 */
#include "sorn/framework/gui/editor_window.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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

// GLX_ARB_create_context, declared here so that no glxext.h version matters.
#ifndef GLX_CONTEXT_MAJOR_VERSION_ARB
#define GLX_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define GLX_CONTEXT_MINOR_VERSION_ARB 0x2092
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_CORE_PROFILE_BIT_ARB 0x00000001
#endif

namespace sorn::framework::gui {

namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);

GlProc glx_proc(const char* name) {
    return reinterpret_cast<GlProc>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// X errors are reported asynchronously through a process-wide handler; while
// we create or destroy things we count ours instead of letting Xlib exit.
int g_x_errors = 0;
// Xlib ignores the return value; the count is the whole result. XErrorTrap installs this handler
// and reads the count.
int count_x_error(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// Lives around a group of X requests whose failure is expected or must be noticed. Traps must not
// be nested, because a second constructor would zero the count the first one still has to read.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : display_(display) {
        // Errors from requests sent before the trap are delivered here, while the previous handler
        // is still installed, so they are not counted as ours.
        XSync(display_, False);
        g_x_errors = 0;
        previous_ = XSetErrorHandler(count_x_error);
    }
    ~XErrorTrap() {
        // Requests are only queued when issued, so their errors can arrive much later. Waiting for
        // the server now makes them reach the counter instead of the host's handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    bool failed() {
        // The round trip makes the answer final for everything sent so far; without it a request
        // could still fail after this returned false.
        XSync(display_, False);
        return g_x_errors != 0;
    }

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Whatever GLX context the host had current, put back after our work.
class HostGlScope {
public:
    HostGlScope()
        : display_(glXGetCurrentDisplay()),
          draw_(glXGetCurrentDrawable()),
          read_(glXGetCurrentReadDrawable()),
          context_(glXGetCurrentContext()) {}
    // Covers the early returns that skip restore(). After restore() the display is null and this
    // does nothing, so the context is put back once at most.
    ~HostGlScope() {
        if (display_ != nullptr) glXMakeContextCurrent(display_, draw_, read_, context_);
    }
    HostGlScope(const HostGlScope&) = delete;
    HostGlScope& operator=(const HostGlScope&) = delete;
    // Called once our context is current, so that release works without a host context.
    void release_ours(Display* ours) { ours_ = ours; }
    // With a host context, that one becomes current again. Without one, ours is released through
    // the display given to release_ours, so that no context of ours stays current on the host's
    // thread. Clearing both pointers makes a second call harmless.
    void restore() {
        if (display_ != nullptr) {
            glXMakeContextCurrent(display_, draw_, read_, context_);
        } else if (ours_ != nullptr) {
            glXMakeContextCurrent(ours_, None, None, nullptr);
        }
        display_ = nullptr;
        ours_ = nullptr;
    }

private:
    Display* display_;
    GLXDrawable draw_;
    GLXDrawable read_;
    GLXContext context_;
    Display* ours_ = nullptr;
};

// Both cases of a letter are listed because the keysym already reflects Shift: Ctrl+Shift+Z
// arrives as XK_Z, not XK_z. Shift+Tab likewise arrives as XK_ISO_Left_Tab. Keys not listed give
// nullopt and can still reach the editor as text through handle.
std::optional<Key> key_of(KeySym sym) {
    switch (sym) {
        case XK_Tab:
        case XK_ISO_Left_Tab: return Key::tab;
        case XK_Left:
        case XK_KP_Left: return Key::left;
        case XK_Right:
        case XK_KP_Right: return Key::right;
        case XK_Up:
        case XK_KP_Up: return Key::up;
        case XK_Down:
        case XK_KP_Down: return Key::down;
        case XK_Page_Up: return Key::page_up;
        case XK_Page_Down: return Key::page_down;
        case XK_Home: return Key::home;
        case XK_End: return Key::end;
        case XK_Insert: return Key::insert;
        case XK_Delete:
        case XK_KP_Delete: return Key::del;
        case XK_BackSpace: return Key::backspace;
        case XK_space: return Key::space;
        case XK_Return: return Key::enter;
        case XK_Escape: return Key::escape;
        case XK_KP_Enter: return Key::keypad_enter;
        case XK_a:
        case XK_A: return Key::a;
        case XK_c:
        case XK_C: return Key::c;
        case XK_v:
        case XK_V: return Key::v;
        case XK_x:
        case XK_X: return Key::x;
        case XK_y:
        case XK_Y: return Key::y;
        case XK_z:
        case XK_Z: return Key::z;
        default: return std::nullopt;
    }
}

unsigned cursor_shape(Cursor c) {
    switch (c) {
        case Cursor::text: return XC_xterm;
        case Cursor::hand: return XC_hand2;
        case Cursor::resize_all: return XC_fleur;
        case Cursor::resize_ew: return XC_sb_h_double_arrow;
        case Cursor::resize_ns: return XC_sb_v_double_arrow;
        case Cursor::not_allowed: return XC_X_cursor;
        default: return XC_left_ptr;
    }
}

// The drawable limits of the first context, for every later window too.
void ask_gl_limits() {
    // The queries below need a current GL context, which open provides. Once the limits are noted,
    // later windows skip them.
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

// Holds the X and GL resources of one window. The editor is borrowed and must outlive it; the
// display is owned but closed by the callers of teardown, not by teardown itself. Zero or null
// marks a resource not yet made, which lets teardown run after a partly failed open.
struct EditorWindow::Impl {
    framework::Editor* editor = nullptr;
    Display* display = nullptr;
    Window parent = 0;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    GuiContext ui;
    float scale = 1.0f;
    double width = 0;  // logical
    double height = 0;
    std::uint64_t frames = 0;
    Cursor cursor = Cursor::arrow;
    ::Cursor x_cursor = 0;
    FramePacer pacer;
    bool open_flag = false;
    // While the editor wants the keyboard we hold the focus; who had it before.
    bool holds_focus = false;
    // Meaningful only while holds_focus is true; it is where give_focus_back tries to return the
    // focus.
    Window focus_before = None;
    // Keys the host handed on whose release the editor still has to see.
    HostKeysDown host_keys_down{};

    int pixel_width() const { return pixel_side(width, scale); }
    int pixel_height() const { return pixel_side(height, scale); }
    // Takes the editor's geometry; true when it differs from the window's.
    bool follow_geometry() {
        // A scale of zero or less counts as 1, so the later divisions and pixel sizes get a usable
        // value. The exact comparison works because the fields are plain copies of earlier
        // geometry values, not recomputed ones.
        const EditorGeometry g = editor->geometry();
        const float s = g.scale > 0.0f ? g.scale : 1.0f;
        if (g.width == width && g.height == height && s == scale) return false;
        width = g.width;
        height = g.height;
        scale = s;
        return true;
    }
    void resize_window() {
        XResizeWindow(display, window, static_cast<unsigned>(pixel_width()),
                      static_cast<unsigned>(pixel_height()));
        // Done before the host goes on: it may look at or paint around the new size.
        XSync(display, False);
    }
    // The editor's layout size and pixels per point for this window.
    FrameGeometry frame_geometry() const {
        return gui::frame_geometry(*editor, width, height, scale, pixel_width(), pixel_height());
    }

    void handle(XEvent& e);
    void draw();
    void set_cursor(Cursor c);
    void follow_configure(int pixel_width, int pixel_height);
    void follow_keyboard_wish();
    void give_focus_back();
    void teardown();
};

void EditorWindow::Impl::handle(XEvent& e) {
    // X reports positions in pixels while the GuiContext works in points. At a scale of 2 the
    // factor is 0.5, so a pointer at pixel 300 becomes point 150.
    const float inv = 1.0f / frame_geometry().scale;
    // Whatever comes in may change the picture; what takes pixels away repaints.
    if (e.type == Expose || e.type == ConfigureNotify || e.type == MapNotify) {
        pacer.repaint();
    } else {
        pacer.wake();
    }
    switch (e.type) {
        case MotionNotify:
            ui.pointer_moved(static_cast<float>(e.xmotion.x) * inv,
                             static_cast<float>(e.xmotion.y) * inv);
            break;
        case LeaveNotify: ui.pointer_left(); break;
        case ButtonPress:
        case ButtonRelease: {
            const bool down = e.type == ButtonPress;
            // The position is sent before the button, so the click lands where it happened even if
            // no motion event came first.
            ui.pointer_moved(static_cast<float>(e.xbutton.x) * inv,
                             static_cast<float>(e.xbutton.y) * inv);
            switch (e.xbutton.button) {
                case Button1: ui.button(PointerButton::primary, down); break;
                case Button2: ui.button(PointerButton::middle, down); break;
                case Button3: ui.button(PointerButton::secondary, down); break;
                // X has no wheel event: a notch is a press and release of button 4 to 7, with 4
                // and 5 vertical, 6 and 7 horizontal. Counting only the press gives one step per
                // notch instead of two.
                case Button4:
                    if (down) ui.wheel(0, 1);
                    break;
                case Button5:
                    if (down) ui.wheel(0, -1);
                    break;
                case 6:
                    if (down) ui.wheel(1, 0);
                    break;
                case 7:
                    if (down) ui.wheel(-1, 0);
                    break;
                default: break;
            }
            break;
        }
        case KeyPress:
        case KeyRelease: {
            const bool down = e.type == KeyPress;
            char text[32] = {};
            KeySym sym = 0;
            const int n = XLookupString(&e.xkey, text, sizeof(text) - 1, &sym, nullptr);
            const unsigned state = e.xkey.state;
            ui.modifiers((state & ControlMask) != 0, (state & ShiftMask) != 0,
                         (state & Mod1Mask) != 0, (state & Mod4Mask) != 0);
            // One press can yield both a key and text: "a" without Control sends Key::a here and
            // then the character 97 below. With Control held only the key is sent, so a shortcut
            // such as Ctrl+C does not also insert a control character.
            if (const auto key = key_of(sym)) ui.key(*key, down);
            // XLookupString gives Latin-1; that covers every character typed into the editor.
            if (down && (state & ControlMask) == 0) {
                // The cast to unsigned char keeps characters above 127 positive: "é" is byte 0xE9
                // and must be passed as 233, not as -23 where char is signed.
                for (int i = 0; i < n; ++i)
                    ui.text(static_cast<unsigned char>(text[i]));
            }
            break;
        }
        case FocusOut: ui.focus_lost(); break;
        case ConfigureNotify:
            if (e.xconfigure.window == window) {
                follow_configure(e.xconfigure.width, e.xconfigure.height);
            }
            break;
        default: break;
    }
}

// A host (or the toolkit it embeds us with) that resizes our window itself
// instead of asking: the size is taken as the host's wish, and a size the
// editor does not lay out in is put back, so the host clips the editor at
// its right and bottom instead of it drawing outside its window.
void EditorWindow::Impl::follow_configure(int pixel_width, int pixel_height) {
    // Ends the exchange with the server. Our own XResizeWindow also comes back as a
    // ConfigureNotify, but its size already matches and stops here; so does an event that only
    // moves the window.
    if (pixel_width == this->pixel_width() && pixel_height == this->pixel_height()) return;
    const PixelSize allowed = adjusted_pixel_size(*editor, {pixel_width, pixel_height});
    editor->set_size(logical_size(*editor, allowed));
    const EditorGeometry g = editor->geometry();
    width = g.width;
    height = g.height;
    // Say the host sets 1000x500 pixels and the editor settles on 900x500. The fields then give
    // 900, which differs from 1000, so the window is resized to 900x500, and the event that
    // follows returns at the first check.
    if (this->pixel_width() != pixel_width || this->pixel_height() != pixel_height) {
        XResizeWindow(display, window, static_cast<unsigned>(this->pixel_width()),
                      static_cast<unsigned>(this->pixel_height()));
    }
}

void EditorWindow::Impl::set_cursor(Cursor c) {
    // Avoids a server request on each frame. Since the field starts as arrow, no cursor is defined
    // until another shape is wanted, and until then X shows the parent's cursor.
    if (c == cursor) return;
    cursor = c;
    // Freeing the cursor while the window still uses it is allowed: the server keeps the shape
    // until the window gets the new one.
    if (x_cursor != 0) XFreeCursor(display, x_cursor);
    x_cursor = XCreateFontCursor(display, cursor_shape(c));
    XDefineCursor(display, window, x_cursor);
}

// Focus changes only when the wish does: a user who clicks into the host
// while an entry is open keeps the focus where they put it.
void EditorWindow::Impl::follow_keyboard_wish() {
    const bool wants = editor->wants_keyboard();
    // holds_focus remembers the wish acted on, not the real focus, and FocusOut leaves it alone.
    // That is why a focus lost to the host is not grabbed back on the next frame.
    if (wants == holds_focus) return;
    XErrorTrap trap(display);
    if (wants) {
        int revert = 0;
        XGetInputFocus(display, &focus_before, &revert);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // Setting the focus fails with an X error if the window is not viewable. The flag then
        // stays false, and the next draw tries again while the wish lasts.
        holds_focus = !trap.failed();
    } else {
        give_focus_back();
    }
}

// Inside an XErrorTrap: the window that had the focus may be gone by now.
void EditorWindow::Impl::give_focus_back() {
    holds_focus = false;
    Window now = None;
    int revert = 0;
    XGetInputFocus(display, &now, &revert);
    if (now != window) return;  // someone else has taken it meanwhile
    // If our window already had the focus when the wish began, returning it there would leave the
    // keyboard with us, so the parent gets it instead.
    const Window back = focus_before == window ? parent : focus_before;
    // Earlier errors inside the same trap would otherwise look like a failure of this one request
    // and send the focus to the parent needlessly.
    g_x_errors = 0;
    XSetInputFocus(display, back, RevertToParent, CurrentTime);
    XSync(display, False);
    if (g_x_errors != 0) XSetInputFocus(display, parent, RevertToParent, CurrentTime);
}

// Layout runs on each call, but clearing, painting and swapping happen only if the pacer agrees,
// so frames can lag behind frames_laid_out. The cursor, URL requests and keyboard wish are read
// after layout because that is when the editor's draw sets them.
void EditorWindow::Impl::draw() {
    const double dt = pacer.dt(std::chrono::steady_clock::now(), kFrameIntervalMs);

    HostGlScope host;
    if (!glXMakeCurrent(display, window, context)) return;
    host.release_ours(display);
    // The backend's function table is shared by every window of the process.
    load_gl_functions(glx_proc);
    const FrameGeometry g = frame_geometry();
    const bool changed =
        ui.layout(g.width, g.height, g.scale, dt, [this](GuiContext& c) { editor->draw(c); });
    if (pacer.paint(changed)) {
        glViewport(0, 0, pixel_width(), pixel_height());
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ui.paint();
        glXSwapBuffers(display, window);
        ++frames;
    }
    // The host's context is back before anything below runs, so opening URLs and changing the
    // focus do not happen with ours current.
    host.restore();
    pacer.done(ui.at_rest());

    set_cursor(ui.cursor());
    for (const std::string& url : ui.take_url_requests())
        open_url(url);
    follow_keyboard_wish();
    // Xlib buffers requests, and a host that merely waits on the descriptor does not flush them.
    // Without this the cursor change could sit unsent until the next call that talks to the
    // server.
    XFlush(display);
}

// Releases in dependency order: focus while the window still exists, GL objects while the context
// can be current on it, then the context, the window and its colormap. The display must still be
// open here, since the trap's destructor also syncs on it.
void EditorWindow::Impl::teardown() {
    if (display == nullptr) return;
    XErrorTrap trap(display);
    if (holds_focus && window != 0) give_focus_back();
    if (context != nullptr) {
        HostGlScope host;
        if (glXMakeCurrent(display, window, context)) {
            host.release_ours(display);
            load_gl_functions(glx_proc);
            ui.shutdown_renderer();
        }
        host.restore();
        glXDestroyContext(display, context);
        context = nullptr;
    }
    if (x_cursor != 0) XFreeCursor(display, x_cursor);
    if (window != 0) XDestroyWindow(display, window);
    if (colormap != 0) XFreeColormap(display, colormap);
    window = 0;
    colormap = 0;
    x_cursor = 0;
    XSync(display, False);
}

// Returns null on failure, with the reason logged and also stored in error when that is not null.
// Once the display is open, each failing path must go through close_display before fail, because
// Impl has no destructor that releases X resources.
std::unique_ptr<EditorWindow> EditorWindow::open(framework::Editor& editor,
                                                 std::shared_ptr<ParamSetter> setter,
                                                 ParentWindow parent, std::string* error) {
    auto fail = [error](const std::string& why) -> std::unique_ptr<EditorWindow> {
        log_error(kFrameworkLogTarget, "Cannot open the editor window: " + why);
        if (error != nullptr) *error = why;
        return nullptr;
    };
    if (parent.api != ParentWindow::Api::x11)
        return fail("only X11 parent windows are supported here");
    if (parent.handle == 0) return fail("no parent window");

    auto impl = std::make_unique<Impl>();
    impl->editor = &editor;
    impl->parent = static_cast<Window>(parent.handle);
    const EditorGeometry g = editor.geometry();
    apply_scale(editor, g.scale > 0.0f ? g.scale : 1.0f);  // a size the driver can draw
    impl->follow_geometry();

    // A connection of our own: the host's is not ours to read events from.
    impl->display = XOpenDisplay(nullptr);
    if (impl->display == nullptr) return fail("no X display");
    Display* dpy = impl->display;
    // teardown skips what has not been created yet, so this serves each failure point from the
    // first GLX query to the renderer setup.
    auto close_display = [&impl] {
        impl->teardown();
        XCloseDisplay(impl->display);
        impl->display = nullptr;
    };

    const int screen = DefaultScreen(dpy);
    const int fb_attribs[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, screen, fb_attribs, &count);
    if (configs == nullptr || count == 0) {
        if (configs != nullptr) XFree(configs);
        close_display();
        return fail("no double-buffered RGB GLX configuration");
    }
    GLXFBConfig config = configs[0];
    // Frees only the array; the configuration handle copied from it stays valid.
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(dpy, config);
    if (visual == nullptr) {
        close_display();
        return fail("no visual for the GLX configuration");
    }

    bool created = false;
    {
        XErrorTrap trap(dpy);
        impl->colormap =
            XCreateColormap(dpy, static_cast<Window>(parent.handle), visual->visual, AllocNone);
        // The visual may differ from the parent's in depth. X then rejects a window that inherits
        // its colormap or border from the parent, so both are given explicitly.
        XSetWindowAttributes attrs{};
        attrs.colormap = impl->colormap;
        attrs.background_pixel = 0;
        attrs.border_pixel = 0;
        attrs.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask |
                           ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                           EnterWindowMask | LeaveWindowMask | FocusChangeMask;
        impl->window = XCreateWindow(
            dpy, static_cast<Window>(parent.handle), 0, 0,
            static_cast<unsigned>(impl->pixel_width()), static_cast<unsigned>(impl->pixel_height()),
            0, visual->depth, InputOutput, visual->visual,
            CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
        XFree(visual);
        // XCreateWindow returns an id even when the server refuses it, for instance because the
        // parent handle is stale. Only the trapped error tells.
        created = !trap.failed();
    }
    // The trap must be gone before the connection closes.
    if (!created) {
        close_display();
        return fail("cannot create a child of the host's window");
    }
    const std::string title(editor.title());
    XStoreName(dpy, impl->window, title.c_str());

    auto create_context =
        reinterpret_cast<CreateContextAttribs>(glx_proc("glXCreateContextAttribsARB"));
    if (create_context != nullptr) {
        XErrorTrap trap(dpy);
        const int attribs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                               3,
                               GLX_CONTEXT_MINOR_VERSION_ARB,
                               2,
                               GLX_CONTEXT_PROFILE_MASK_ARB,
                               GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                               None};
        impl->context = create_context(dpy, config, nullptr, True, attribs);
        // An unsupported version is reported as an X error. Nulling the context sends this case to
        // the same failure as a missing glXCreateContextAttribsARB, and keeps teardown from using
        // it.
        if (trap.failed()) impl->context = nullptr;
    }
    if (impl->context == nullptr) {
        close_display();
        return fail("no OpenGL 3.2 context");
    }

    XMapWindow(dpy, impl->window);
    XSync(dpy, False);

    {
        HostGlScope host;
        if (!glXMakeCurrent(dpy, impl->window, impl->context)) {
            close_display();
            return fail("cannot make the OpenGL context current");
        }
        host.release_ours(dpy);
        if (auto swap_interval = reinterpret_cast<SwapIntervalExt>(glx_proc("glXSwapIntervalEXT")))
            swap_interval(dpy, impl->window, 0);  // never wait for vblank on the host's GUI thread
        if (!load_gl_functions(glx_proc) || !impl->ui.init_renderer()) {
            // Must come before close_display: teardown opens its own HostGlScope, which would
            // otherwise record our context as the host's and try to make it current again after
            // its work.
            host.restore();
            close_display();
            return fail("OpenGL 3.2 functions missing");
        }
        ask_gl_limits();
        // A context that draws less than the window was made for.
        apply_scale(editor, impl->scale);
        // The first sizing may have happened before any GL limits were known. Now that they are,
        // the editor may have shrunk, and the window has to follow before the first frame.
        if (impl->follow_geometry()) impl->resize_window();
        editor.build(impl->ui, std::move(setter));
        host.restore();
    }
    // Set only when nothing can fail any more, so a failed open never marks the editor as open.
    // open_flag tells the destructor to undo it.
    editor.set_open(true);
    impl->open_flag = true;
    return std::unique_ptr<EditorWindow>(new EditorWindow(std::move(impl)));
}

EditorWindow::EditorWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The editor is told first, while the window and renderer still exist. The connection closes last
// because teardown sends its requests through it.
EditorWindow::~EditorWindow() {
    if (impl_->open_flag) impl_->editor->set_open(false);
    impl_->teardown();
    XCloseDisplay(impl_->display);
    impl_->display = nullptr;
}

// For the host's event loop: when the descriptor becomes readable, on_fd should be called.
int EditorWindow::fd() const {
    return ConnectionNumber(impl_->display);
}

void EditorWindow::on_fd() {
    // Loops until the queue is empty, since one readable signal can stand for many events. Nothing
    // is drawn here; handle only marks the pacer, and a burst of motion events ends in a single
    // frame.
    while (XPending(impl_->display) > 0) {
        XEvent e;
        XNextEvent(impl_->display, &e);
        impl_->handle(e);
    }
}

void EditorWindow::on_timer() {
    // Events can already sit in Xlib's queue, read along with the reply to an XSync or a focus
    // query. The descriptor does not become readable for those, so the timer picks them up too.
    on_fd();
    if (impl_->pacer.due([this] { return impl_->editor->wants_frame(); })) impl_->draw();
}

void EditorWindow::request_frame() {
    impl_->pacer.repaint();
}

void EditorWindow::set_scale(float scale) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // isfinite then stops infinity.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    impl_->pacer.repaint();
    apply_scale(*impl_->editor, scale);
    if (impl_->follow_geometry()) impl_->resize_window();
}

void EditorWindow::set_size(const LogicalSize& size) {
    if (!(size.width > 0.0) || !(size.height > 0.0)) return;
    impl_->pacer.repaint();
    // The size is fitted and handed to the editor, which may settle on another one.
    // follow_geometry reads back the result, and the X window is resized only if something
    // changed.
    impl_->editor->set_size(fitted_logical_size(size, impl_->scale));
    if (impl_->follow_geometry()) impl_->resize_window();
}

// Takes keys the host received instead of our window. The record of keys held down lets a release
// reach the editor even if it stopped wanting the keyboard after the press.
bool EditorWindow::host_key(const HostKey& k) {
    impl_->pacer.wake();
    return feed_host_key(impl_->ui, impl_->host_keys_down, impl_->editor->wants_keyboard(), k);
}

std::uintptr_t EditorWindow::handle() const {
    return static_cast<std::uintptr_t>(impl_->window);
}

double EditorWindow::width() const {
    return impl_->width;
}
double EditorWindow::height() const {
    return impl_->height;
}
std::uint64_t EditorWindow::frames() const {
    return impl_->frames;
}
std::uint64_t EditorWindow::frames_laid_out() const {
    return impl_->pacer.laid_out();
}

}  // namespace sorn::framework::gui
