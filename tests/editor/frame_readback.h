#pragma once
// Reading a frame back from its draw lists: the texts as ImGui laid out their
// glyphs, and the runs of vertices that one shape of a colour leaves.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor_harness.h"
#include "sorn/editor/theme.h"

namespace sorn::test {

// One text as drawn: its glyphs in order as UTF-8, without spaces (a space
// leaves no glyph), and the box of its glyphs.
struct DrawnText {
    std::string text;
    ImVec2 min;
    ImVec2 max;
    ImU32 colour;
    ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

std::vector<DrawnText> drawn_texts(OffscreenUi& ui);

// The drawn texts that read `text` (spaces in it are ignored).
std::vector<DrawnText> find_texts(const std::vector<DrawnText>& texts, std::string_view text);

// A run of consecutive vertices in exactly this colour (packed as ImGui
// gets it), with the colour's transparent fringe vertices among them.
struct VertexRun {
    std::vector<ImVec2> points;  // every vertex, fringe included
    Shape box;                   // the path's box, as OffscreenUi::shapes gives it
};

std::vector<VertexRun> vertex_runs(const OffscreenUi& ui, editor::Color colour);

}  // namespace sorn::test
