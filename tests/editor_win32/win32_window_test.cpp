// Sorn's editor in a real WS_CHILD window with WGL, the test playing the host:
// its own top-level window as the parent and its own message loop, through
// which the editor's frame timer runs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

namespace sorn::framework::gui {
namespace {

class Win32WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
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

    std::unique_ptr<EditorWindow> open() {
        std::string error;
        auto w = EditorWindow::open(
            editor_, setter_,
            ParentWindow{ParentWindow::Api::win32, reinterpret_cast<std::uintptr_t>(parent_)},
            &error);
        EXPECT_NE(w, nullptr) << error;
        return w;
    }

    // The host's message loop until the window has drawn `frames` more frames
    // (bounded, so a window that never draws fails instead of hanging).
    bool pump_until(EditorWindow& w, std::uint64_t frames) {
        const std::uint64_t goal = w.frames() + frames;
        for (int i = 0; i < 4000 && w.frames() < goal; ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return w.frames() >= goal;
    }

    HWND child() { return FindWindowExW(parent_, nullptr, nullptr, nullptr); }

    HWND parent_ = nullptr;
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    plugin::Processor processor_{params_};
    editor::SornEditor editor_{
        params_, processor_.exchange(),
        editor::UpdateHooks{[] {}, [] { return std::optional<std::string>{}; }}};
};

TEST_F(Win32WindowTest, opens_draws_on_its_timer_takes_clicks_closes_and_reopens) {
    auto window = open();
    ASSERT_NE(window, nullptr);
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
    const LPARAM at = MAKELPARAM(1120 - 522 + 180, 34);  // "Residual"
    PostMessageW(w, WM_MOUSEMOVE, 0, at);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(pump_until(*window, 4));
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Residual);
    EXPECT_EQ(setter_->calls.size(), 3u);

    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
    EXPECT_EQ(child(), nullptr);

    window = open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump_until(*window, 3));
    window.reset();
    EXPECT_FALSE(params_->editor_size()->is_open());
}

TEST_F(Win32WindowTest, a_window_that_cannot_be_made_fails_cleanly) {
    std::string error;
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

}  // namespace
}  // namespace sorn::framework::gui
