#pragma once
// What an embedded editor paints, as a compositor learns of it: the X
// server's damage reports on the editor's window, on a connection of its own.

// Last among includes: Xlib's macros (Bool, None, Status) break other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace sorn::test::embed {

class PaintCounter {
public:
    // False without a display or its DAMAGE extension.
    bool watch(Window w) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return false;
        int error_base = 0;
        if (!XDamageQueryExtension(display_, &event_base_, &error_base)) return false;
        damage_ = XDamageCreate(display_, w, XDamageReportNonEmpty);
        XSync(display_, False);
        return damage_ != 0;
    }
    // The server frees the damage object with the connection (or with the
    // window, if that went first).
    ~PaintCounter() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    PaintCounter() = default;
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    // Whether anything was painted into the window since the last call.
    bool painted() {
        XSync(display_, False);
        bool any = drain();
        XDamageSubtract(display_, damage_, None, None);
        XSync(display_, False);
        // A report that came in while subtracting belongs to this call too.
        return drain() || any;
    }

private:
    bool drain() {
        bool any = false;
        XEvent e;
        while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &e))
            any = true;
        return any;
    }

    Display* display_ = nullptr;
    Damage damage_ = 0;
    int event_base_ = 0;
};

}  // namespace sorn::test::embed
