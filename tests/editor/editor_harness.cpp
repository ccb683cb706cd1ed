/*
 * Draws ImGui frames into an off-screen GL surface and keeps copies of the result, so tests can
 * examine a frame after it has ended. The constructor makes the GL context, then the GUI context
 * and its renderer; a null gl_ marks failure. Each call of frame() replaces the stored pixels,
 * vertices, indices, bytes and tooltip flag, and readers such as pixel() and shapes() answer from
 * those copies until the next one. Pointer input shows its effect only once another frame is
 * drawn.
 */
#include "editor_harness.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "support/draw_list_bytes.h"

namespace sorn::test {

OffscreenUi::OffscreenUi(int width, int height)
    : OffscreenUi(static_cast<float>(width), static_cast<float>(height), 1.0f) {}

OffscreenUi::OffscreenUi(float width, float height, float scale)
    : width_(width),
      height_(height),
      scale_(scale),
      pixel_width_(static_cast<int>(std::lround(width * scale))),
      pixel_height_(static_cast<int>(std::lround(height * scale))) {
    gl_ = framework::gui::OffscreenGl::create(pixel_width_, pixel_height_, &error_);
    // ui_ stays null here, so ok() must be checked before ui() or frame() is used.
    if (!gl_) return;
    ui_ = std::make_unique<framework::gui::GuiContext>();
    gl_->make_current();
    if (!ui_->init_renderer()) {
        error_ = "no renderer";
        gl_->release();
        // Dropping gl_ makes ok() false and lets the destructor skip shutdown_renderer() for a
        // renderer that did not start.
        gl_.reset();
        return;
    }
    gl_->release();
    editor::apply_theme(*ui_);
}

OffscreenUi::~OffscreenUi() {
    if (gl_) {
        // The renderer shuts down with its GL context current; ui_ is declared after gl_, so it is
        // also destroyed first.
        gl_->make_current();
        ui_->shutdown_renderer();
        gl_->release();
    }
}

void OffscreenUi::frame(const std::function<void()>& draw, bool panel) {
    gl_->make_current();
    gl_->clear(1.0f, 0.0f, 1.0f);  // magenta: anything left unpainted shows
    ui_->frame(width_, height_, scale_, dt_, [&](framework::gui::GuiContext&) {
        if (!panel) {
            draw();
            return;
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width_, height_));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("##test-panel", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleVar();
        draw();
        ImGui::End();
    });
    pixels_ = gl_->read_rgba();
    // GetDrawData() and GImGui go by ImGui's current context, so the scope selects the one that
    // belongs to ui_.
    framework::gui::ContextScope scope(ui_->imgui());
    lists_.clear();
    indices_.clear();
    bytes_.clear();
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        // Copied because ImGui reuses its draw list buffers for the next frame.
        lists_.emplace_back(list->VtxBuffer.begin(), list->VtxBuffer.end());
        indices_.emplace_back(list->IdxBuffer.begin(), list->IdxBuffer.end());
        append_draw_list_bytes(*list, bytes_);
    }
    tooltip_ = false;
    for (ImGuiWindow* w : GImGui->Windows) {
        // ImGui keeps windows of earlier frames in this list, so the tooltip flag alone is not
        // enough; Active tells that the window was submitted in this frame.
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tooltip_ = true;
    }
    gl_->release();
}

void OffscreenUi::with_gl(const std::function<void()>& fn) {
    gl_->make_current();
    fn();
    gl_->release();
}

void OffscreenUi::settle(const std::function<void()>& draw, int frames) {
    for (int i = 0; i < frames; ++i)
        frame(draw);
}

void OffscreenUi::click(float x, float y) {
    ui_->pointer_moved(x, y);
    ui_->button(framework::gui::PointerButton::primary, true);
    ui_->button(framework::gui::PointerButton::primary, false);
}

std::array<std::uint8_t, 3> OffscreenUi::pixel(int x, int y) const {
    // Four bytes per pixel, row after row: in a 1120-wide frame (297, 92) starts at (92 * 1120 +
    // 297) * 4 = 413348. x and y must lie inside the pixel size, and a frame must have been drawn.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(pixel_width_) +
                            static_cast<std::size_t>(x)) *
                           4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
}

editor::Color OffscreenUi::focus_ring_colour() {
    framework::gui::ContextScope scope(ui_->imgui());
    const ImU32 c = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    return editor::Color{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT),
                         static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                         static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), 255};
}

std::vector<ImDrawVert> OffscreenUi::vertices() const {
    std::vector<ImDrawVert> all;
    for (const auto& verts : lists_)
        all.insert(all.end(), verts.begin(), verts.end());
    return all;
}

std::vector<Shape> OffscreenUi::shapes(editor::Color colour) const {
    const ImU32 opaque = editor::to_imgui(colour);
    // Alpha is masked out so that a shape's transparent fringe stays in one run with its solid
    // vertices. Two shapes of one colour drawn directly after each other in a list therefore come
    // back as a single box.
    const ImU32 rgb_mask = ~IM_COL32_A_MASK;
    std::vector<Shape> found;
    for (const auto& verts : lists_) {
        std::size_t i = 0;
        while (i < verts.size()) {
            if ((verts[i].col & rgb_mask) != (opaque & rgb_mask)) {
                ++i;
                continue;
            }
            // A run of vertices of this colour is one shape: opaque inner path
            // vertices and transparent fringe vertices, half a point each side.
            ImVec2 in_min(FLT_MAX, FLT_MAX), in_max(-FLT_MAX, -FLT_MAX);
            ImVec2 all_min = in_min, all_max = in_max;
            bool any_opaque = false;
            for (; i < verts.size() && (verts[i].col & rgb_mask) == (opaque & rgb_mask); ++i) {
                const ImVec2 p = verts[i].pos;
                all_min = ImVec2(std::min(all_min.x, p.x), std::min(all_min.y, p.y));
                all_max = ImVec2(std::max(all_max.x, p.x), std::max(all_max.y, p.y));
                if (verts[i].col == opaque) {
                    any_opaque = true;
                    in_min = ImVec2(std::min(in_min.x, p.x), std::min(in_min.y, p.y));
                    in_max = ImVec2(std::max(in_max.x, p.x), std::max(in_max.y, p.y));
                }
            }
            if (!any_opaque) continue;
            // The path lies midway between the solid and the fringe edge: 10.5 and 9.5 give 10.
            found.push_back(Shape{ImVec2((in_min.x + all_min.x) / 2, (in_min.y + all_min.y) / 2),
                                  ImVec2((in_max.x + all_max.x) / 2, (in_max.y + all_max.y) / 2)});
        }
    }
    return found;
}

}  // namespace sorn::test
