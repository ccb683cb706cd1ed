/*
 * Copies the vertices that a drawing callback adds to an ImGui draw list, then answers questions
 * about them by colour: how many there are, where they come in the order, what box they span and
 * what line they follow. Because it is a copy, it can be queried after the frame. Colours must
 * match exactly, alpha included, so the transparent fringe of anti-aliased shapes is left out.
 */
#include "draw_probe.h"

#include <algorithm>
#include <cfloat>

namespace sorn::test {

DrawnVertices DrawnVertices::capture(const std::function<void()>& draw) {
    ImDrawList* before = ImGui::GetWindowDrawList();
    const int from = before->VtxBuffer.Size;
    draw();
    DrawnVertices d;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // If the callback leaves another window current, the old offset means nothing in that list, so
    // it is taken from its start.
    const int start = list == before ? from : 0;
    d.verts_.assign(list->VtxBuffer.begin() + start, list->VtxBuffer.end());
    return d;
}

std::size_t DrawnVertices::count(editor::Color colour) const {
    const ImU32 col = editor::to_imgui(colour);
    return static_cast<std::size_t>(std::count_if(
        verts_.begin(), verts_.end(), [col](const ImDrawVert& v) { return v.col == col; }));
}

// First and last index of the colour, equal if it occurs once; empty if it never does.
std::optional<std::pair<std::size_t, std::size_t>> DrawnVertices::order(
    editor::Color colour) const {
    const ImU32 col = editor::to_imgui(colour);
    std::optional<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t i = 0; i < verts_.size(); ++i) {
        if (verts_[i].col != col) continue;
        if (!found) found.emplace(i, i);
        found->second = i;
    }
    return found;
}

std::optional<Shape> DrawnVertices::box(editor::Color colour,
                                        std::optional<editor::Rect> within) const {
    const ImU32 col = editor::to_imgui(colour);
    Shape s{ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX)};
    bool any = false;
    for (const ImDrawVert& v : verts_) {
        if (v.col != col) continue;
        if (within && !(v.pos.x >= within->min.x && v.pos.x <= within->max.x &&
                        v.pos.y >= within->min.y && v.pos.y <= within->max.y))
            continue;
        any = true;
        s.min = ImVec2(std::min(s.min.x, v.pos.x), std::min(s.min.y, v.pos.y));
        s.max = ImVec2(std::max(s.max.x, v.pos.x), std::max(s.max.y, v.pos.y));
    }
    if (!any) return std::nullopt;
    return s;
}

std::vector<ImVec2> DrawnVertices::line_points(editor::Color colour) const {
    const ImU32 col = editor::to_imgui(colour);
    std::vector<ImVec2> solid;
    for (const ImDrawVert& v : verts_)
        if (v.col == col) solid.push_back(v.pos);
    std::vector<ImVec2> centres;
    // Pairs neighbouring vertices as the two edges of a stroke: (10, 4) and (10, 6) give (10, 5).
    // An odd last vertex is dropped.
    for (std::size_t i = 0; i + 1 < solid.size(); i += 2)
        centres.emplace_back((solid[i].x + solid[i + 1].x) / 2, (solid[i].y + solid[i + 1].y) / 2);
    return centres;
}

}  // namespace sorn::test
