// The editor window and the keyboard on X11: the child window takes the
// focus only while the editor wants the keyboard (an open text entry) and
// gives it back to whoever had it; keys then reach the entry and not the
// host. Keys are sent to whichever window holds the focus, as the X server
// routes a real keyboard's.
#include <gtest/gtest.h>

#include <memory>

#include "../editor/text_entry_editor.h"
#include "sorn/framework/gui/editor_window.h"

#include <dlfcn.h>

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace sorn::framework::gui {
namespace {

[[maybe_unused]] const bool g_dri_kept = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) !=
           nullptr;
}();

class KeyboardFocus : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "needs an X server (run under xvfb-run)";
        parent_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 200, 0, 0, 0);
        // The host listens for keys on its own window, as hosts do for shortcuts.
        XSelectInput(display_, parent_, KeyPressMask | KeyReleaseMask);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        XSetInputFocus(display_, parent_, RevertToParent, CurrentTime);
        XSync(display_, False);
        window_ = EditorWindow::open(editor_, nullptr, {ParentWindow::Api::x11, parent_});
        ASSERT_NE(window_, nullptr);
        run(2);
    }
    void TearDown() override {
        window_.reset();
        if (display_ == nullptr) return;
        XDestroyWindow(display_, parent_);
        XCloseDisplay(display_);
    }

    Window child() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display_, parent_, &root, &parent, &children, &n);
        const Window c = n > 0 ? children[n - 1] : 0;
        if (children != nullptr) XFree(children);
        return c;
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(display_, &w, &revert);
        return w;
    }

    void run(int ticks) {
        for (int i = 0; i < ticks; ++i)
            window_->on_timer();
        XSync(display_, False);
    }

    void click(int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = display_;
            e.xbutton.window = child();
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
            XSendEvent(display_, child(), True,
                       type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XSync(display_, False);
        run(2);
    }

    // Presses and releases the key to whichever window has the focus.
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
        run(2);
    }

    // Key presses the host's window has received since the last call.
    int host_key_presses() {
        XSync(display_, False);
        int n = 0;
        XEvent e;
        while (XCheckWindowEvent(display_, parent_, KeyPressMask | KeyReleaseMask, &e)) {
            if (e.type == KeyPress) ++n;
        }
        return n;
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    test::TextEntryEditor editor_;
    std::unique_ptr<EditorWindow> window_;
};

TEST_F(KeyboardFocus, an_open_entry_holds_the_focus_takes_the_keys_and_gives_the_focus_back) {
    // A click that opens no entry leaves the keyboard to the host.
    click(test::TextEntryEditor::kOutsideX, test::TextEntryEditor::kOutsideY);
    EXPECT_EQ(focus(), parent_);
    type(XK_space);
    EXPECT_EQ(host_key_presses(), 1);

    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    EXPECT_EQ(focus(), child());
    for (KeySym k : {XK_1, XK_2, XK_period, XK_5})
        type(k);
    type(XK_Return);
    EXPECT_EQ(editor_.entered, "12.5");
    EXPECT_EQ(host_key_presses(), 0) << "the host saw keys typed into the entry";

    // The entry closed with Enter: the focus is the host's again.
    EXPECT_EQ(focus(), parent_);
    type(XK_space);
    EXPECT_EQ(host_key_presses(), 1);
}

TEST_F(KeyboardFocus, a_focus_the_user_moved_elsewhere_is_left_there) {
    const Window other =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 500, 0, 100, 100, 0, 0, 0);
    XMapWindow(display_, other);
    XSync(display_, False);
    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    ASSERT_EQ(focus(), child());
    XSetInputFocus(display_, other, RevertToParent, CurrentTime);
    run(2);
    EXPECT_EQ(focus(), other) << "the open entry took the focus back";
    // Closing the entry later does not pull the focus away from there either.
    click(test::TextEntryEditor::kOutsideX, test::TextEntryEditor::kOutsideY);
    EXPECT_FALSE(editor_.wants_keyboard());
    EXPECT_EQ(focus(), other);
    XDestroyWindow(display_, other);
}

TEST_F(KeyboardFocus, closing_the_window_with_the_entry_open_gives_the_focus_back) {
    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    ASSERT_EQ(focus(), child());
    window_.reset();
    XSync(display_, False);
    EXPECT_EQ(focus(), parent_);
}

TEST_F(KeyboardFocus, keys_the_host_hands_on_reach_only_an_open_entry) {
    HostKey a;
    a.text = U'a';
    a.key = Key::a;
    EXPECT_FALSE(window_->host_key(a)) << "with no entry open the host keeps its keys";
    a.down = false;
    EXPECT_FALSE(window_->host_key(a));

    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    for (char32_t c : {U'4', U'2'}) {
        HostKey k;
        k.text = c;
        EXPECT_TRUE(window_->host_key(k));
        run(1);
    }
    HostKey enter;
    enter.key = Key::enter;
    EXPECT_TRUE(window_->host_key(enter));
    run(2);
    EXPECT_EQ(editor_.entered, "42");
    ASSERT_FALSE(editor_.wants_keyboard());
    // The release of the Enter that closed the entry is still the editor's.
    enter.down = false;
    EXPECT_TRUE(window_->host_key(enter));
    EXPECT_FALSE(window_->host_key(enter));
}

}  // namespace
}  // namespace sorn::framework::gui
