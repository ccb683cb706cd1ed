#pragma once
// The editor's native window inside the host's: an X11 child window with a
// GLX context on Linux, a WS_CHILD window with a WGL context on Windows, both
// OpenGL 3.2 core. It owns the GuiContext of that window, feeds it the
// window's input, and draws the editor once per frame; the host's GUI thread
// drives it (Linux: the host's timer and fd callbacks; Windows: a timer of
// the window's own on the thread that opened it).
//
// The window does not take the keyboard focus on a click, so the host's
// shortcuts keep working; only while the editor wants the keyboard (a text
// entry is open) does it hold the focus, and it gives it back to whichever
// window had it once the entry closes.
//
// The host's current GL context is saved and restored around every frame and
// around opening and closing. Every member runs on the host's GUI thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sorn/framework/gui/gui_context.h"

namespace sorn::framework {
class Editor;
class ParamSetter;
struct LogicalSize;
}  // namespace sorn::framework

namespace sorn::framework::gui {

// A key the host handed on itself instead of letting it reach the window
// (VST3 hosts' onKeyDown and onKeyUp): a key ImGui knows, a typed character,
// or both.
struct HostKey {
    std::optional<Key> key;
    char32_t text = 0;
    bool down = true;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

struct ParentWindow {
    enum class Api { x11, win32 };
    Api api;
    // An X11 Window id, or an HWND.
    std::uintptr_t handle;
};

// The native API of this build, as the host formats name it.
#ifdef _WIN32
inline constexpr ParentWindow::Api kNativeApi = ParentWindow::Api::win32;
#else
inline constexpr ParentWindow::Api kNativeApi = ParentWindow::Api::x11;
#endif

class EditorWindow {
public:
    // How often the host should call on_timer.
    static constexpr int kFrameIntervalMs = 16;

    // Opens the window at the editor's logical size times its scale, runs the
    // editor's build and sets its open flag. On failure (no display, another
    // API, no OpenGL 3.2) returns null after one error log line, with *error
    // set when given, and the open flag left false.
    static std::unique_ptr<EditorWindow> open(framework::Editor& editor,
                                              std::shared_ptr<ParamSetter> setter,
                                              ParentWindow parent, std::string* error = nullptr);
    // Closes the window and its GL and GUI contexts; clears the open flag.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Linux: the display connection's descriptor, to watch for reading; then
    // call on_fd. -1 on Windows.
    int fd() const;
    // Handles every event waiting on the connection.
    void on_fd();
    // Handles waiting events and draws one frame, unless the window rests:
    // once a frame repeats the last one and nothing waits, ticks only ask
    // the editor's wants_frame() and keep the last picture, until input, an
    // expose, a new size or the editor's answer wakes the window.
    void on_timer();
    // Draws on the next tick whatever the editor says (the host loaded a
    // state, say).
    void request_frame();

    // The host's scale factor; the window is resized to match.
    void set_scale(float scale);
    // The host gave the window another logical size: the editor is told and
    // the window takes the size the editor keeps (a fixed editor keeps its
    // own). The next frame lays the editor out in it.
    void set_size(const LogicalSize& size);

    // Goes to the editor only while it wants the keyboard, and then returns
    // true; otherwise the host keeps the key. A release whose press the
    // editor took is always taken, so that no key stays down in it.
    bool host_key(const HostKey& key);
    // The window's own native handle (an X11 Window id, or an HWND), for
    // host formats that hand it back to their host.
    std::uintptr_t handle() const;
    // The window's size in logical points.
    double width() const;
    double height() const;

    // Frames painted so far, and frames laid out (painted or found the same
    // as the last); for tests and diagnostics.
    std::uint64_t frames() const;
    std::uint64_t frames_laid_out() const;

    struct Impl;

private:
    explicit EditorWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace sorn::framework::gui
