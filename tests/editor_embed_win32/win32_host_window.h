#pragma once
// The host's side of an embedded editor on Windows: a visible top-level
// window to embed into, the host's message loop (through which the editor's
// own frame timer runs), and the few looks and pokes the tests need.
//
// Wine draws a WGL child window straight into its X window, so GDI reads
// back nothing of it (GetPixel, BitBlt and PrintWindow all come back empty):
// the tests see frames by the timer ticks the editor's window is sent and by
// what its clicks make of them.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor_points.h"

#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

namespace sorn::test::embed {

class HostWindow {
public:
    // One window for the whole test program, never destroyed: Wine waits two
    // seconds on destroying a visible top-level window for a window manager
    // that Xvfb does not have.
    static HostWindow& shared() {
        static auto* window = new HostWindow();
        return *window;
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

    // The message loop until some window of this thread has been sent
    // `frames` timer ticks: an editor on the desktop, not in this window.
    // Returns that window, or null when the bound is hit first.
    static HWND pump_any_frames(int frames) {
        HWND drawn = nullptr;
        int ticks = 0;
        for (int i = 0; i < 2000 && ticks < frames; ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd != nullptr) {
                    drawn = msg.hwnd;
                    ++ticks;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        return ticks >= frames ? drawn : nullptr;
    }

    // The screen's pixels under w, RGB, rows from the top. A window on the
    // desktop is drawn straight into the X screen, which GDI reads from.
    static std::vector<std::uint8_t> screen_pixels(HWND w, int width, int height) {
        RECT r{};
        GetWindowRect(w, &r);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        std::vector<std::uint8_t> rgb;
        if (bitmap != nullptr) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
            GdiFlush();
            const auto* bgra = static_cast<const std::uint8_t*>(bits);
            rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height * 4; i += 4)
                rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
            SelectObject(memory, old);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return rgb;
    }

    // A Unix path of the environment as this Wine program opens it (Z: is /).
    static std::string from_unix(const char* path) {
        std::string p = path;
        if (!p.empty() && p[0] == '/') p = "Z:" + p;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }

    // A primary press and release at (x, y) of w, queued as a user's click.
    static void click(HWND w, int x, int y) {
        const LPARAM at = MAKELPARAM(x, y);
        PostMessageW(w, WM_MOUSEMOVE, 0, at);
        PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(w, WM_LBUTTONUP, 0, at);
    }

    // The host's window takes the keyboard focus, as it has it before the
    // editor asks for it.
    void take_keyboard() const { SetFocus(window_); }
    // A key pressed and released to whichever window has the focus, as
    // Windows routes a keyboard's; the message loop's TranslateMessage makes
    // its character.
    static void type(WPARAM vk) {
        const HWND target = GetFocus();
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
    }

private:
    HostWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SornEmbedHost";
        RegisterClassW(&wc);
        window_ = CreateWindowW(L"SornEmbedHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                1200, 800, nullptr, nullptr, wc.hInstance, nullptr);
    }
    HWND window_ = nullptr;
};

}  // namespace sorn::test::embed
