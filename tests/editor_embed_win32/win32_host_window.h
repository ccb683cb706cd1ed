#pragma once
// The host's side of an embedded editor on Windows: a visible top-level
// window to embed into, the host's message loop (through which the editor's
// own frame timer runs), and the few looks and pokes the tests need.

#include <array>

#include "editor_points.h"

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

namespace sorn::test::embed {

class HostWindow {
public:
    HostWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SornEmbedHost";
        RegisterClassW(&wc);  // fails harmlessly when an earlier test registered it
        window_ = CreateWindowW(L"SornEmbedHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                1200, 800, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~HostWindow() {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    [[nodiscard]] bool ok() const { return window_ != nullptr; }
    [[nodiscard]] HWND id() const { return window_; }

    // The editor's child of the host's window, or null.
    [[nodiscard]] HWND child() const { return FindWindowExW(window_, nullptr, nullptr, nullptr); }

    [[nodiscard]] static std::array<int, 2> size_of(HWND w) {
        RECT r{};
        GetClientRect(w, &r);
        return {r.right - r.left, r.bottom - r.top};
    }

    // The host's message loop until the editor's child has been sent `frames`
    // timer ticks (each one draws a frame), or the bound is hit: a window
    // that never draws fails the test instead of hanging it.
    bool pump_frames(int frames) {
        int ticks = 0;
        for (int i = 0; i < 2000 && ticks < frames; ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd != nullptr && msg.hwnd == child()) ++ticks;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return ticks >= frames;
    }

    // What the window shows at (x, y) of its client area, red, green, blue.
    [[nodiscard]] static std::array<unsigned, 3> pixel(HWND w, int x, int y) {
        HDC dc = GetDC(w);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(w, dc);
        if (c == CLR_INVALID) return {999, 999, 999};
        return {GetRValue(c), GetGValue(c), GetBValue(c)};
    }

    // A primary press and release at (x, y) of w, queued as a user's click.
    static void click(HWND w, int x, int y) {
        const LPARAM at = MAKELPARAM(x, y);
        PostMessageW(w, WM_MOUSEMOVE, 0, at);
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(w, WM_LBUTTONUP, 0, at);
    }

private:
    HWND window_ = nullptr;
};

}  // namespace sorn::test::embed
