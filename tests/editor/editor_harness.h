#pragma once
// Off-screen frames of editor drawing: a real GL 3.2 context (EGL on Mesa's
// surfaceless platform), one GuiContext with the editor's theme, a panel over
// the whole window as the editor draws in, and probes of the draw lists and
// the pixels of the last frame.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording_setter.h"
#include "sorn/editor/painter.h"
#include "sorn/editor/theme.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"

namespace sorn::test {

// A shape in the draw lists: the path's box, read back from its vertices
// (ImGui's anti-aliasing fringe lies half a point either side of the path).
struct Shape {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

class OffscreenUi {
public:
    OffscreenUi(int width, int height);
    // A layout of width × height points drawn at `scale` pixels a point, as a
    // zoomed or high-density window draws.
    OffscreenUi(float width, float height, float scale);
    ~OffscreenUi();

    bool ok() const { return gl_ != nullptr; }
    const std::string& error() const { return error_; }
    framework::gui::GuiContext& ui() { return *ui_; }
    int width() const { return static_cast<int>(width_); }
    int height() const { return static_cast<int>(height_); }
    int pixel_width() const { return pixel_width_; }
    int pixel_height() const { return pixel_height_; }

    // One frame; with `panel`, draw runs inside a full-window panel without
    // padding, its cursor at the top left, as the editor's frame does.
    void frame(const std::function<void()>& draw, bool panel = true);
    // Frames until the fonts and every baked size are in place.
    void settle(const std::function<void()>& draw, int frames = 3);
    // The time each following frame reports as passed since the one before.
    void set_frame_time(double seconds) { dt_ = seconds; }

    // Runs fn with the GL context current, outside a frame (a window's build).
    void with_gl(const std::function<void()>& fn);

    // Pointer input, applied before the next frame.
    void move(float x, float y) { ui_->pointer_moved(x, y); }
    void click(float x, float y);  // press and release before the next frame

    // The last frame's pixels, in pixel coordinates.
    std::array<std::uint8_t, 3> pixel(int x, int y) const;
    // Filled shapes of exactly this colour (alpha 255) in the last frame.
    std::vector<Shape> shapes(editor::Color colour) const;
    // Every vertex of the last frame, draw list after draw list.
    std::vector<ImDrawVert> vertices() const;
    // The colour of the toolkit's keyboard-focus outline, opaque.
    editor::Color focus_ring_colour();
    // Whether the last frame had a tooltip open.
    bool tooltip_open() const { return tooltip_; }
    // The last frame's vertices, one list per ImGui draw list.
    const std::vector<std::vector<ImDrawVert>>& draw_lists() const { return lists_; }
    // Their indices, list by list: three to a triangle.
    const std::vector<std::vector<ImDrawIdx>>& draw_indices() const { return indices_; }
    // The last frame's draw data as bytes: every list's vertices, indices and
    // commands (clip, texture, offsets, count), for frames that must be equal.
    const std::string& draw_bytes() const { return bytes_; }

private:
    float width_, height_, scale_ = 1.0f;
    int pixel_width_, pixel_height_;
    std::string error_;
    std::unique_ptr<framework::gui::OffscreenGl> gl_;
    std::unique_ptr<framework::gui::GuiContext> ui_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::vector<ImDrawVert>> lists_;
    std::vector<std::vector<ImDrawIdx>> indices_;
    std::string bytes_;
    bool tooltip_ = false;
    double dt_ = 1.0 / 60.0;
};

inline std::array<std::uint8_t, 3> rgb(editor::Color c) {
    return {c.r, c.g, c.b};
}

}  // namespace sorn::test
