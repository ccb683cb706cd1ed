#pragma once
// The host's side of an embedded editor on X11: a connection of the host's
// own, a mapped top-level window to embed into, an X error handler that
// counts every error, and the few looks and pokes the tests need.

#include <array>
#include <string>

#include <dlfcn.h>

#include "editor_points.h"

// Last among includes: Xlib's macros (Bool, None, Status) break other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace sorn::test::embed {

// Mesa unloads its DRI driver when the last display closes, and with it the
// static pointers to the driver's own allocations, which LeakSanitizer would
// then report. Keeping the driver loaded leaves only our allocations to check.
inline void keep_dri_driver_loaded() {
    static const bool kept =
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;
    (void)kept;
}

inline int& x_errors() {
    static int errors = 0;
    return errors;
}

class HostWindow {
public:
    HostWindow() {
        keep_dri_driver_loaded();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSetErrorHandler([](Display*, XErrorEvent*) {
            ++x_errors();
            return 0;
        });
        x_errors() = 0;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1120, 720, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~HostWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    [[nodiscard]] bool ok() const { return display_ != nullptr; }
    [[nodiscard]] Window id() const { return window_; }
    // Errors on the host's connection since it opened, after a round trip.
    int errors() {
        XSync(display_, False);
        return x_errors();
    }

    // The newest child of the host's window (the editor's), or 0.
    Window child() {
        XSync(display_, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display_, window_, &root, &parent, &children, &n);
        const Window c = n > 0 ? children[n - 1] : 0;
        if (children != nullptr) XFree(children);
        return c;
    }

    // The host resizing its window, as it does before resizing the editor.
    void resize(int width, int height) {
        XResizeWindow(display_, window_, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        XSync(display_, False);
    }

    // The host's toolkit resizing an embedded window itself, without asking.
    void resize_child(Window w, int width, int height) {
        XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    std::array<int, 2> size_of(Window w) {
        XWindowAttributes attrs{};
        XGetWindowAttributes(display_, w, &attrs);
        return {attrs.width, attrs.height};
    }

    std::array<unsigned, 3> pixel(Window w, int x, int y) {
        XImage* image = XGetImage(display_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return {999, 999, 999};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<unsigned>((p >> 16) & 0xff), static_cast<unsigned>((p >> 8) & 0xff),
                static_cast<unsigned>(p & 0xff)};
    }

    // A primary press and release at (x, y) of w, as a user's click arrives.
    void click(Window w, int x, int y) {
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

    // The host's window takes the keyboard focus and listens for keys, as a
    // host's does for its shortcuts.
    void take_keyboard() {
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display_, &w, &revert);
        return w;
    }
    // A key pressed and released to whichever window has the focus, as the
    // X server routes a keyboard's.
    void type(KeySym sym) {
        const Window target = focus();
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = display_;
            e.xkey.window = target;
            e.xkey.root = DefaultRootWindow(display_);
            e.xkey.keycode = XKeysymToKeycode(display_, sym);
            e.xkey.same_screen = True;
            XSendEvent(display_, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       &e);
        }
        XSync(display_, False);
    }
    // Key presses the host's window received since the last call.
    int key_presses() {
        XSync(display_, False);
        int n = 0;
        XEvent e;
        while (XCheckWindowEvent(display_, window_, KeyPressMask | KeyReleaseMask, &e)) {
            if (e.type == KeyPress) ++n;
        }
        return n;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace sorn::test::embed
