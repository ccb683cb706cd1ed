#pragma once
// What one view call appends to the current window's draw list, read back by
// colour: the centre points of its polylines and the boxes of its shapes.

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "editor_harness.h"
#include "sorn/editor/theme.h"

namespace sorn::test {

class DrawnVertices {
public:
    // Inside a frame: runs draw and keeps the vertices it added to the draw
    // list that is current once it returns.
    static DrawnVertices capture(const std::function<void()>& draw);

    DrawnVertices() = default;
    explicit DrawnVertices(std::vector<ImDrawVert> verts) : verts_(std::move(verts)) {}

    // Vertices painted in exactly this colour (alpha included, the editor's
    // premultiplied colour as painted), fringes left out.
    std::size_t count(editor::Color colour) const;
    // The box of those vertices, or of those inside `within` only.
    std::optional<Shape> box(editor::Color colour,
                             std::optional<editor::Rect> within = std::nullopt) const;

    // The centre points of what was stroked in exactly this colour: every
    // anti-aliased stroke ImGui draws has two solid vertices per point, one
    // each side of the path. Text in the same colour comes out as extra points.
    std::vector<ImVec2> line_points(editor::Color colour) const;

    // The drawing order of the first and the last vertex in exactly this
    // colour, or nothing when none is.
    std::optional<std::pair<std::size_t, std::size_t>> order(editor::Color colour) const;

    // Characters drawn in this colour: four vertices per visible glyph.
    std::size_t glyph_quads(editor::Color colour) const { return count(colour) / 4; }

private:
    std::vector<ImDrawVert> verts_;
};

}  // namespace sorn::test
