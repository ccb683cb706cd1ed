// Sorn's editor in a real WS_CHILD window with WGL, the test playing the host:
// its own top-level window as the parent and its own message loop, through
// which the editor's frame timer runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"
#include "text_entry_editor.h"

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

namespace sorn::framework::gui {
namespace {

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class stays registered for the life of the process, so registering it again in a
        // later test fails harmlessly; what counts is the window, which is checked below.
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SornTestHost";
        RegisterClassW(&wc);
        parent_ = CreateWindowW(L"SornTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                1200, 800, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override { DestroyWindow(parent_); }

    // The caller owns the window, and destroying the pointer closes it. The parent's handle
    // travels as an integer, since ParentWindow serves more than one window system.
    std::unique_ptr<EditorWindow> open() {
        std::string error;
        auto w = EditorWindow::open(
            editor_, setter_,
            ParentWindow{ParentWindow::Api::win32, reinterpret_cast<std::uintptr_t>(parent_)},
            &error);
        EXPECT_NE(w, nullptr) << error;
        return w;
    }

    // The host's message loop until the window has laid out `frames` more
    // frames (bounded, so a window that never draws fails instead of hanging).
    bool pump_until(EditorWindow& w, std::uint64_t frames) {
        const std::uint64_t goal = w.frames_laid_out() + frames;
        for (int i = 0; i < 4000 && w.frames_laid_out() < goal; ++i)
            pump_once();
        return w.frames_laid_out() >= goal;
    }
    // The message loop until the editor's frame timer has ticked `ticks`
    // times (bounded as above).
    void pump_ticks(int ticks) {
        for (int i = 0; i < 4000 && ticks > 0; ++i)
            ticks -= pump_once();
    }
    // One wait and every waiting message; the frame timer's ticks among them.
    int pump_once() {
        int ticks = 0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER && msg.hwnd == child()) ++ticks;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return ticks;
    }

    HWND child() { return FindWindowExW(parent_, nullptr, nullptr, nullptr); }

    HWND parent_ = nullptr;
    // Declared before the setter, the processor and the editor, which are all built from it; the
    // order of these members has to stay.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    plugin::Processor processor_{params_};
    // The hooks are stubs: the first does nothing and the second reports no string.
    editor::SornEditor editor_{
        params_, processor_.exchange(),
        editor::UpdateHooks{[] {}, [] { return std::optional<std::string>{}; }}};
};

TEST_F(Win32WindowTest, opens_draws_on_its_timer_takes_clicks_closes_and_reopens) {
    auto window = open();
    ASSERT_NE(window, nullptr);
    // The open flag lives in the parameters and not in the window, so it can still be read after
    // the window is gone.
    EXPECT_TRUE(params_->editor_size()->is_open());
    const HWND w = child();
    ASSERT_NE(w, nullptr);
    wchar_t title[16] = {};
    GetWindowTextW(w, title, 16);
    EXPECT_EQ(std::wstring(title), L"Sorn");
    RECT r{};
    GetClientRect(w, &r);
    EXPECT_EQ(r.right - r.left, 1120);
    EXPECT_EQ(r.bottom - r.top, 720);
    EXPECT_NE(GetWindowLongW(w, GWL_STYLE) & WS_CHILD, 0);

    ASSERT_TRUE(pump_until(*window, 3));
    // The selector is placed from the right edge: x is 1120 - 522 + 180 = 778 in the child's
    // client area.
    const LPARAM at = MAKELPARAM(1120 - 522 + 180, 34);  // "Residual"
    PostMessageW(w, WM_MOUSEMOVE, 0, at);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(pump_until(*window, 4));
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Residual);
    EXPECT_EQ(setter_->calls.size(), 3u);

    // Closing is complete when reset() returns: the flag and the child are checked without running
    // the message loop.
    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
    EXPECT_EQ(child(), nullptr);

    // Opens again over the same editor and setter, which must have survived the first window.
    window = open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump_until(*window, 3));
    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
}

// Blocks of 4800 samples (25 meter frames each) of one level into the ring.
void play(plugin::Processor& processor, int blocks, float level) {
    std::vector<float> left(4800), right(4800);
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = i % 2 == 0 ? level : -level;
        float* channels[] = {left.data(), right.data()};
        framework::AudioBuffer buffer{channels, 2, left.size()};
        processor.process(buffer);
    }
}

// As on X11: with nothing happening the window lays out and paints nothing,
// and a change is drawn on the next tick of its timer.
TEST_F(Win32WindowTest, rests_while_nothing_changes_and_draws_again_on_a_change) {
    ASSERT_TRUE(processor_.initialize(framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"},
                                      framework::BufferConfig{48000.0f, 1, 4800}));
    auto window = open();
    ASSERT_NE(window, nullptr);
    // Ticks until ten in a row lay nothing out.
    const auto settle = [&] {
        int quiet = 0;
        for (int i = 0; i < 3000 && quiet < 10; ++i) {
            const std::uint64_t before = window->frames_laid_out();
            pump_ticks(1);
            quiet = window->frames_laid_out() == before ? quiet + 1 : 0;
        }
        return quiet == 10;
    };
    play(processor_, 32, 0.0f);
    ASSERT_TRUE(settle()) << "the editor never came to rest on silence";
    const std::uint64_t painted = window->frames();
    const std::uint64_t laid_out = window->frames_laid_out();
    for (int i = 0; i < 60; ++i) {
        play(processor_, 1, 0.0f);
        pump_ticks(1);
    }
    EXPECT_EQ(window->frames(), painted);
    EXPECT_EQ(window->frames_laid_out(), laid_out);

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"the host sets a parameter", [&] { params_->find("threshold")->set_normalized(0.3f); }},
        {"the window is exposed", [&] { InvalidateRect(child(), nullptr, FALSE); }},
        {"a loud block moves the meters", [&] { play(processor_, 1, 0.5f); }},
    };
    for (const Change& c : changes) {
        const std::uint64_t p = window->frames();
        c.make();
        pump_ticks(1);
        EXPECT_GT(window->frames(), p) << c.what;
        play(processor_, 32, 0.0f);
        EXPECT_TRUE(settle()) << "no rest after: " << c.what;
    }
}

TEST_F(Win32WindowTest, a_window_that_cannot_be_made_fails_cleanly) {
    std::string error;
    // First a parent of the wrong window system, then the right system with a null handle. Each
    // must give null and a message that names the cause, and neither may leave the open flag set
    // or a child behind.
    EXPECT_EQ(EditorWindow::open(editor_, setter_, ParentWindow{ParentWindow::Api::x11, 1}, &error),
              nullptr);
    EXPECT_NE(error.find("HWND"), std::string::npos) << error;
    EXPECT_EQ(
        EditorWindow::open(editor_, setter_, ParentWindow{ParentWindow::Api::win32, 0}, &error),
        nullptr);
    EXPECT_NE(error.find("parent"), std::string::npos) << error;
    EXPECT_FALSE(params_->editor_size()->is_open());
    EXPECT_EQ(child(), nullptr);
}

// The keyboard: the child takes the focus only while the editor wants it (an
// open text entry) and hands it back to the window that had it. Keys are
// posted to whichever window holds the focus, as Windows routes a real
// keyboard's.
class Win32KeyboardFocus : public Win32WindowTest {
protected:
    void SetUp() override {
        Win32WindowTest::SetUp();
        // The parent holds the focus before the editor opens, so there is a known window for it to
        // be handed back to.
        SetFocus(parent_);
        window_ = EditorWindow::open(
            entry_, nullptr,
            ParentWindow{ParentWindow::Api::win32, reinterpret_cast<std::uintptr_t>(parent_)});
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(pump_until(*window_, 2));
    }
    void TearDown() override {
        // Closes the editor first: destroying the parent also destroys its child windows, which
        // the EditorWindow would still be holding.
        window_.reset();
        Win32WindowTest::TearDown();
    }

    // Returns after three more frames, so the caller can check the focus and the entry right away.
    void click(int x, int y) {
        const LPARAM at = MAKELPARAM(x, y);
        PostMessageW(child(), WM_MOUSEMOVE, 0, at);
        PostMessageW(child(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(child(), WM_LBUTTONUP, 0, at);
        ASSERT_TRUE(pump_until(*window_, 3));
    }
    // A key pressed and released; the message loop's TranslateMessage makes
    // its character.
    void type(WPARAM vk) {
        // Looked up anew for each key, because a key can move the focus: Return closes the entry.
        // Press and release go to the same window, the one that had the focus at the press.
        const HWND target = GetFocus();
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        // The two top bits mark a key that was down and is now released, as Windows sets them in a
        // WM_KEYUP.
        PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        ASSERT_TRUE(pump_until(*window_, 2));
    }

    // Declared before window_ and so destroyed after it, since the window is opened on this
    // editor.
    test::TextEntryEditor entry_;
    std::unique_ptr<EditorWindow> window_;
};

TEST_F(Win32KeyboardFocus, an_open_entry_holds_the_focus_takes_the_keys_and_gives_the_focus_back) {
    ASSERT_EQ(GetFocus(), parent_);
    click(test::TextEntryEditor::kOutsideX, test::TextEntryEditor::kOutsideY);
    EXPECT_EQ(GetFocus(), parent_) << "a click that opens no entry took the keyboard";

    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    EXPECT_EQ(GetFocus(), child());
    // These are virtual key codes, not characters; translation makes "7.5" of the first three, and
    // Return commits the text and closes the entry.
    for (WPARAM vk : {WPARAM{'7'}, WPARAM{VK_OEM_PERIOD}, WPARAM{'5'}, WPARAM{VK_RETURN}})
        type(vk);
    EXPECT_EQ(entry_.entered, "7.5");
    EXPECT_EQ(GetFocus(), parent_);
}

TEST_F(Win32KeyboardFocus, closing_the_window_with_the_entry_open_gives_the_focus_back) {
    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    ASSERT_EQ(GetFocus(), child());
    // The message loop is not run after this, so the focus has to be handed back while the window
    // is being closed.
    window_.reset();
    EXPECT_EQ(GetFocus(), parent_);
}

TEST_F(Win32KeyboardFocus, keys_the_host_hands_on_reach_only_an_open_entry) {
    // Text goes in the text field and a named key such as Enter in the key field. The same key is
    // offered before, during and after the entry, and is taken only while it is open.
    HostKey one;
    one.text = U'1';
    EXPECT_FALSE(window_->host_key(one));
    click(test::TextEntryEditor::kEntryX, test::TextEntryEditor::kEntryY);
    EXPECT_TRUE(window_->host_key(one));
    ASSERT_TRUE(pump_until(*window_, 1));
    HostKey enter;
    enter.key = Key::enter;
    EXPECT_TRUE(window_->host_key(enter));
    ASSERT_TRUE(pump_until(*window_, 2));
    EXPECT_EQ(entry_.entered, "1");
    // The entry has closed by now, but the release is still taken because its press was. The next
    // press of '1' is refused.
    enter.down = false;
    EXPECT_TRUE(window_->host_key(enter)) << "the release of the Enter that closed the entry";
    EXPECT_FALSE(window_->host_key(one));
}

}  // namespace
}  // namespace sorn::framework::gui
