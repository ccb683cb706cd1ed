#pragma once
// An OpenGL 3.2 core context with no window: EGL on Mesa's surfaceless
// platform, drawing into a framebuffer object. Renders the editor for tests
// and screenshots on machines without a display server. Linux only; GUI (or
// test) thread only; creation allocates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorn::framework::gui {

class OffscreenGl {
public:
    // Null with a reason in *error when no such context can be had.
    static std::unique_ptr<OffscreenGl> create(int width, int height, std::string* error);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Makes the context current with its framebuffer bound and the viewport
    // covering it; the previous EGL context comes back on release().
    void make_current();
    void release();

    // Clears the framebuffer to an opaque colour (0..1 per channel).
    void clear(float r, float g, float b);

    // Waits until everything drawn so far is done. With no window to swap,
    // nothing else lets the driver retire the buffers the frames used (Mesa
    // keeps every frame's vertex uploads otherwise), so a loop of frames
    // calls this after each one to keep its memory flat. Context current.
    void finish();

    // The framebuffer's pixels, RGBA, 8 bits a channel, rows from the top.
    // The context must be current.
    std::vector<std::uint8_t> read_rgba() const;

private:
    struct Impl;
    explicit OffscreenGl(std::unique_ptr<Impl> impl, int width, int height);
    std::unique_ptr<Impl> impl_;
    int width_;
    int height_;
};

}  // namespace sorn::framework::gui
