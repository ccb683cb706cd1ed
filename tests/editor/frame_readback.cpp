/*
 * Turns the vertices of the last frame back into strings and coloured shapes. Text is recovered by
 * matching each quad's texture coordinates against the glyphs of the loaded fonts, then joining
 * neighbouring glyphs of one colour into runs, which find_texts can search. vertex_runs does the
 * same kind of grouping by colour alone. Both read the lists OffscreenUi has stored, so a frame
 * must have been drawn first.
 */
#include "frame_readback.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <tuple>

#include "sorn/framework/gui/gui_context.h"

namespace sorn::test {

namespace {

using UvKey = std::tuple<float, float, float, float>;

// The lead byte carries the highest bits and each following byte six more: U+2212 becomes E2 88
// 92.
void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ImGui draws no quad for a space, so recovered text has none and a wanted string must lose its
// own before comparing: "50 Hz" is looked up as "50Hz".
std::string without_spaces(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

}  // namespace

std::vector<DrawnText> drawn_texts(OffscreenUi& ui) {
    // Exact float keys work because ImGui copies a glyph's texture coordinates into its vertices
    // unchanged. If two glyphs share a rectangle, the later one wins.
    std::map<UvKey, unsigned> glyphs;
    {
        framework::gui::ContextScope scope(ui.ui().imgui());
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.Visible) glyphs[UvKey{g.U0, g.V0, g.U1, g.V1}] = g.Codepoint;
    }
    std::vector<DrawnText> texts;
    for (const auto& verts : ui.draw_lists()) {
        // Starting each list with an impossible index keeps a text from continuing out of the list
        // before.
        std::size_t run_end = SIZE_MAX;  // vertex index just after the current run
        for (std::size_t i = 0; i + 3 < verts.size();) {
            const ImDrawVert& a = verts[i];
            const ImDrawVert& c = verts[i + 2];
            // Vertices i and i + 2 are opposite corners of a glyph quad, so together they give its
            // whole texture rectangle.
            const auto found = glyphs.find(UvKey{a.uv.x, a.uv.y, c.uv.x, c.uv.y});
            if (found == glyphs.end() || a.col != c.col) {
                // Other shapes need not have a multiple of four vertices, so the search moves on
                // by one until it lines up with a glyph again.
                ++i;
                continue;
            }
            const ImVec2 min = a.pos, max = c.pos;
            bool continues = run_end == i && !texts.empty() && texts.back().colour == a.col;
            if (continues) {
                const DrawnText& last = texts.back();
                // The next glyph of the same line: not behind, not far ahead,
                // and level with it.
                const float height = std::max(last.max.y - last.min.y, max.y - min.y);
                // With a height of 10 and a run ending at x 100, the next glyph may start from 90
                // up to just under 115. That leaves room for kerning and for the gap of an undrawn
                // space, while a new line starts a new text.
                continues = min.x >= last.max.x - height && min.x - last.max.x < 1.5f * height &&
                            min.y < last.max.y && max.y > last.min.y;
            }
            if (!continues) texts.push_back(DrawnText{"", min, max, a.col});
            DrawnText& t = texts.back();
            append_utf8(t.text, found->second);
            t.min = ImVec2(std::min(t.min.x, min.x), std::min(t.min.y, min.y));
            t.max = ImVec2(std::max(t.max.x, max.x), std::max(t.max.y, max.y));
            i += 4;
            // Any vertex drawn in between leaves i past this value, which ends the run even if the
            // next glyph is close.
            run_end = i;
        }
    }
    return texts;
}

std::vector<DrawnText> find_texts(const std::vector<DrawnText>& texts, std::string_view text) {
    const std::string wanted = without_spaces(text);
    std::vector<DrawnText> found;
    for (const DrawnText& t : texts)
        if (t.text == wanted) found.push_back(t);
    return found;
}

// Accepts the exact colour, whatever its alpha, plus the same colour at zero alpha, so translucent
// shapes can be found too. Adjacent shapes of one colour come out as one run, and its points
// include the fringe.
std::vector<VertexRun> vertex_runs(const OffscreenUi& ui, editor::Color colour) {
    const ImU32 exact = editor::to_imgui(colour);
    const ImU32 fringe = exact & ~IM_COL32_A_MASK;
    std::vector<VertexRun> runs;
    for (const auto& verts : ui.draw_lists()) {
        std::size_t i = 0;
        while (i < verts.size()) {
            if (verts[i].col != exact && verts[i].col != fringe) {
                ++i;
                continue;
            }
            VertexRun run;
            ImVec2 in_min(FLT_MAX, FLT_MAX), in_max(-FLT_MAX, -FLT_MAX);
            ImVec2 all_min = in_min, all_max = in_max;
            bool any_exact = false;
            for (; i < verts.size() && (verts[i].col == exact || verts[i].col == fringe); ++i) {
                const ImVec2 p = verts[i].pos;
                run.points.push_back(p);
                all_min = ImVec2(std::min(all_min.x, p.x), std::min(all_min.y, p.y));
                all_max = ImVec2(std::max(all_max.x, p.x), std::max(all_max.y, p.y));
                if (verts[i].col == exact) {
                    any_exact = true;
                    in_min = ImVec2(std::min(in_min.x, p.x), std::min(in_min.y, p.y));
                    in_max = ImVec2(std::max(in_max.x, p.x), std::max(in_max.y, p.y));
                }
            }
            // Fringe vertices alone don't prove the colour, since a shape with another alpha has
            // the same fringe.
            if (!any_exact) continue;
            // Averaging puts the edge on the path: an exact minimum of 20.5 and a fringe minimum
            // of 19.5 give 20. Without a fringe both boxes are equal and the edge stays where it
            // is.
            run.box = Shape{ImVec2((in_min.x + all_min.x) / 2, (in_min.y + all_min.y) / 2),
                            ImVec2((in_max.x + all_max.x) / 2, (in_max.y + all_max.y) / 2)};
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

}  // namespace sorn::test
