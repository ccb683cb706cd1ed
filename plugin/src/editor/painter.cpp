/*
 * Shared drawing helpers that write straight into an ImGui draw list. Colours pass through
 * Painter::colour, which applies the painter's opacity, so a whole view can be faded from one
 * place. Text is measured, anchored and then drawn, and the resulting box is returned so that
 * callers can place the next item against it. The mesh functions write vertices and indices by
 * hand, and ChildArea scopes a view's ids and layout group to a block.
 */
#include "sorn/editor/painter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sorn/framework/gui/gui_context.h"

namespace sorn::editor {

std::uint32_t Painter::colour(Color c) const {
    if (opacity >= 1.0f) return to_imgui(c);
    // Premultiplied: fading scales every channel with the alpha.
    const float o = std::clamp(opacity, 0.0f, 1.0f);
    // Rounds to nearest: at opacity 0.5 a channel of 255 becomes 128 and one of 100 becomes 50.
    // The clamp above keeps the result within a byte.
    auto fade = [o](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(static_cast<float>(v) * o));
    };
    return to_imgui(Color{fade(c.r), fade(c.g), fade(c.b), fade(c.a)});
}

ImVec2 text_size(framework::gui::GuiContext& ui, std::string_view text, FontId font_id) {
    // Empty text and a missing font both measure zero wide but a full font size high, so vertical
    // anchoring and chained positions still work.
    if (text.empty()) return ImVec2(0.0f, font_id.size);
    ImFont* font = ui.font(font_id.family, font_id.size);
    if (font == nullptr) return ImVec2(0.0f, font_id.size);
    return font->CalcTextSizeA(font_id.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Left and top anchors need no shift, as pos is then already the corner. A 40 by 12 box anchored
// right and centre at (100, 50) gets its corner at (60, 44).
Rect anchored_box(ImVec2 pos, Anchor anchor, ImVec2 size) {
    ImVec2 at = pos;
    if (anchor.h == HAlign::center) at.x -= size.x * 0.5f;
    if (anchor.h == HAlign::right) at.x -= size.x;
    if (anchor.v == VAlign::center) at.y -= size.y * 0.5f;
    if (anchor.v == VAlign::bottom) at.y -= size.y;
    return Rect{at, ImVec2(at.x + size.x, at.y + size.y)};
}

Rect anchored_text(const Painter& painter, ImVec2 pos, Anchor anchor, std::string_view text,
                   FontId font_id, Color colour) {
    const ImVec2 size = text_size(painter.ui, text, font_id);
    const ImVec2 at = anchored_box(pos, anchor, size).min;
    // Only the drawing depends on there being text and a font; the box is returned in either case.
    if (!text.empty()) {
        if (ImFont* font = painter.ui.font(font_id.family, font_id.size))
            painter.list->AddText(font, font_id.size, at, painter.colour(colour), text.data(),
                                  text.data() + text.size());
    }
    return Rect{at, ImVec2(at.x + size.x, at.y + size.y)};
}

Rect section_card(const Painter& painter, Rect r, std::string_view title, Color accent) {
    painter.list->AddRectFilled(r.min, r.max, painter.colour(CARD), 10.0f);
    // ImGui strokes rectangles half a pixel in: a 1 px line lies inside the edge.
    painter.list->AddRect(r.min, r.max, painter.colour(CARD_EDGE), 10.0f, 0, 1.0f);
    if (painter.opacity > 0.0f)
        painter.list->AddCircleFilled(ImVec2(r.min.x + 16.0f, r.min.y + 17.0f), 3.5f,
                                      painter.colour(accent), 16);
    anchored_text(painter, ImVec2(r.min.x + 26.0f, r.min.y + 17.0f), kLeftCenter, title,
                  semibold(12.5f), TEXT);
    return card_content(r);
}

Rect card_content(Rect r) {
    // The top inset is larger to clear the title row. A 200 by 100 card at the origin has its
    // content from (12, 32) to (188, 90). The layout calls this directly, so its regions match
    // what section_card returns.
    return Rect{ImVec2(r.min.x + 12.0f, r.min.y + 32.0f), ImVec2(r.max.x - 12.0f, r.max.y - 10.0f)};
}

void veil(const Painter& painter, Rect r) {
    painter.list->AddRectFilled(r.min, r.max, painter.colour(with_alpha(BG, 170)), 6.0f);
}

void band_mesh(const Painter& painter, std::span<const float> xs, std::span<const float> upper,
               std::span<const float> lower, Color colour) {
    const std::size_t n = xs.size();
    // The three spans are read in step, so their lengths must agree, and a band needs two columns
    // to have any area. Otherwise nothing is drawn.
    if (upper.size() != n || lower.size() != n || n < 2) return;
    ImDrawList* list = painter.list;
    const ImU32 col = painter.colour(colour);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    // The reservation must equal what the loops write: two vertices per column and two triangles,
    // or six indices, per gap between columns.
    list->PrimReserve(static_cast<int>(6 * (n - 1)), static_cast<int>(2 * n));
    for (std::size_t k = 0; k < n; ++k) {
        list->PrimWriteVtx(ImVec2(xs[k], upper[k]), uv, col);
        list->PrimWriteVtx(ImVec2(xs[k], lower[k]), uv, col);
    }
    for (std::size_t k = 1; k < n; ++k) {
        // Index of column k's upper vertex; its lower one follows. For k = 1 the triangles are 0,
        // 1, 2 and 1, 2, 3, counted from base.
        const auto i = static_cast<ImDrawIdx>(base + 2 * k);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(i - 2));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(i - 1));
        list->PrimWriteIdx(i);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(i - 1));
        list->PrimWriteIdx(i);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(i + 1));
    }
}

void band_mesh(const Painter& painter, std::span<const float> xs, std::span<const float> upper,
               std::span<const float> lower, Color colour, float fringe) {
    const std::size_t n = xs.size();
    if (upper.size() != n || lower.size() != n || n < 2) return;
    ImDrawList* list = painter.list;
    const ImU32 col = painter.colour(colour);
    // The outer vertices keep the colour channels with zero alpha, so the edge fades out by
    // interpolation across the fringe.
    const ImU32 rgb = col & ~IM_COL32_A_MASK;
    const float alpha = static_cast<float>((col & IM_COL32_A_MASK) >> IM_COL32_A_SHIFT);
    const float half = std::max(fringe, 0.0f) * 0.5f;
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    list->PrimReserve(static_cast<int>(18 * (n - 1)), static_cast<int>(4 * n));
    for (std::size_t k = 0; k < n; ++k) {
        // The curves may cross, so top and bottom are sorted per column; the fringe then always
        // points outwards.
        const float top = std::min(upper[k], lower[k]);
        const float bottom = std::max(upper[k], lower[k]);
        const float middle = (top + bottom) * 0.5f;
        // A band thinner than the fringe is dimmed instead of widened: 0.5 thick with a fringe of
        // 1 gives cover 0.5, taking alpha 200 to 100. With no fringe the cover is 1 and the outer
        // vertices fall on the inner ones.
        const float cover = fringe > 0.0f ? std::min(1.0f, (bottom - top) / fringe) : 1.0f;
        const auto a = static_cast<ImU32>(std::lround(alpha * (cover > 0.0f ? cover : 0.0f)));
        const ImU32 inner = rgb | (a << IM_COL32_A_SHIFT);
        list->PrimWriteVtx(ImVec2(xs[k], top - half), uv, rgb);
        // Clamping to the middle keeps the two inner vertices from passing each other when the
        // band is thinner than the fringe.
        list->PrimWriteVtx(ImVec2(xs[k], std::min(top + half, middle)), uv, inner);
        list->PrimWriteVtx(ImVec2(xs[k], std::max(bottom - half, middle)), uv, inner);
        list->PrimWriteVtx(ImVec2(xs[k], bottom + half), uv, rgb);
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto i = static_cast<ImDrawIdx>(base + 4 * k);
        const auto p = static_cast<ImDrawIdx>(i - 4);
        // Three quads between the columns: upper fringe, body, lower fringe.
        for (int q = 0; q < 3; ++q) {
            // Each column has four vertices from top to bottom, and quad q joins vertices q and q
            // + 1 of both columns. Three quads of six indices make the 18 reserved per gap.
            const auto a0 = static_cast<ImDrawIdx>(p + q), a1 = static_cast<ImDrawIdx>(p + q + 1);
            const auto b0 = static_cast<ImDrawIdx>(i + q), b1 = static_cast<ImDrawIdx>(i + q + 1);
            list->PrimWriteIdx(a0);
            list->PrimWriteIdx(a1);
            list->PrimWriteIdx(b0);
            list->PrimWriteIdx(a1);
            list->PrimWriteIdx(b0);
            list->PrimWriteIdx(b1);
        }
    }
}

void pill_label(const Painter& painter, ImVec2 pos, Anchor anchor, std::string_view text,
                Color colour) {
    const FontId font = proportional(10.5f);
    // The anchor applies to the text; the plate reaches 5 beyond it sideways and 1.5 above and
    // below. The text is then drawn from the box's corner, since applying the anchor again would
    // shift it twice.
    const Rect box = anchored_box(pos, anchor, text_size(painter.ui, text, font));
    painter.list->AddRectFilled(ImVec2(box.min.x - 5.0f, box.min.y - 1.5f),
                                ImVec2(box.max.x + 5.0f, box.max.y + 1.5f),
                                painter.colour(with_alpha(BG, 220)), 4.0f);
    anchored_text(painter, box.min, kLeftTop, text, font, colour);
}

void dashed_line(const Painter& painter, ImVec2 from, ImVec2 to) {
    constexpr float dash = 4.0f, period = 8.0f;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that NaN is rejected along with zero. An infinite length would keep
    // the loop below from ending.
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    const float ux = dx / length, uy = dy / length;
    const ImU32 col = painter.colour(MUTED);
    // Four on, four off, with the last dash cut at the end point: a length of 18 gives 0 to 4, 8
    // to 12 and 16 to 18.
    for (float s = 0.0f; s < length; s += period) {
        const float e = std::min(s + dash, length);
        painter.list->AddLine(ImVec2(from.x + ux * s, from.y + uy * s),
                              ImVec2(from.x + ux * e, from.y + uy * e), col, 1.0f);
    }
}

ChildArea::ChildArea(std::string_view id, Rect r) : rect_(r) {
    // Passes both ends because a string_view need not be null-terminated.
    ImGui::PushID(id.data(), id.data() + id.size());
    // Set before BeginGroup, so that the group's rows start at the region's left edge.
    ImGui::SetCursorScreenPos(r.min);
    ImGui::BeginGroup();
}

// Undoes the constructor in reverse order. The object must therefore live in its own block, closed
// before the next area opens, as the main layout does.
ChildArea::~ChildArea() {
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace sorn::editor
