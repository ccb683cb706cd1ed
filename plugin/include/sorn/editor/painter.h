#pragma once
// Drawing helpers every editor view shares: anchored text, the titled section
// card, the veil over a view whose stage is off, filled bands, labels on a
// pill and dashed lines. GUI thread, inside a frame; they allocate nothing
// beyond ImGui's draw buffers.

#include <imgui.h>

#include <span>
#include <string_view>

#include "sorn/editor/theme.h"

namespace sorn::framework::gui {
class GuiContext;
}

namespace sorn::editor {

struct Rect {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
    bool contains(ImVec2 p) const {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
    }
};

enum class HAlign { left, center, right };
enum class VAlign { top, center, bottom };
struct Anchor {
    HAlign h;
    VAlign v;
};
inline constexpr Anchor kLeftCenter{HAlign::left, VAlign::center};
inline constexpr Anchor kRightCenter{HAlign::right, VAlign::center};
inline constexpr Anchor kCenter{HAlign::center, VAlign::center};
inline constexpr Anchor kLeftTop{HAlign::left, VAlign::top};
inline constexpr Anchor kLeftBottom{HAlign::left, VAlign::bottom};
inline constexpr Anchor kRightBottom{HAlign::right, VAlign::bottom};
inline constexpr Anchor kRightTop{HAlign::right, VAlign::top};

// Where shapes go: a draw list, the context that resolves fonts, and an
// opacity applied to every colour.
struct Painter {
    framework::gui::GuiContext& ui;
    ImDrawList* list;
    float opacity = 1.0f;

    std::uint32_t colour(Color c) const;
};

// Lays the text out on one line and puts its box's anchor point on pos.
// Paints it unless it is empty; returns the box.
Rect anchored_text(const Painter& painter, ImVec2 pos, Anchor anchor, std::string_view text,
                   FontId font, Color colour);

// The box of this size whose anchor point falls on pos.
Rect anchored_box(ImVec2 pos, Anchor anchor, ImVec2 size);

// The box anchored_text would give the text at the origin, without painting.
ImVec2 text_size(framework::gui::GuiContext& ui, std::string_view text, FontId font);

// A card with its accent dot and title; returns the content rectangle.
Rect section_card(const Painter& painter, Rect r, std::string_view title, Color accent);
// The content rectangle section_card gives for the card r, without painting.
Rect card_content(Rect r);

// BG at alpha 170 over a view whose stage is switched off.
void veil(const Painter& painter, Rect r);

// The band between two curves over shared x positions, as one mesh: vertices
// (x_k, upper_k) and (x_k, lower_k) for each k, two triangles per step, no
// anti-aliased fringe. Lists of unequal length draw nothing.
void band_mesh(const Painter& painter, std::span<const float> xs, std::span<const float> upper,
               std::span<const float> lower, Color colour);

// The same with anti-aliased edges along the two curves: each edge fades out
// over `fringe` points (one physical pixel), half inside the band and half
// outside, and a band thinner than that is drawn as faint as it is thin, so
// an empty band stays invisible.
void band_mesh(const Painter& painter, std::span<const float> xs, std::span<const float> upper,
               std::span<const float> lower, Color colour, float fringe);

// Text in proportional 10.5 on a pill of BG at alpha 220 (5 points wider each
// side, 1.5 taller), so a label stays legible over traces.
void pill_label(const Painter& painter, ImVec2 pos, Anchor anchor, std::string_view text,
                Color colour);

// 1 point MUTED, 4-point dashes with 4-point gaps, beginning with a dash.
void dashed_line(const Painter& painter, ImVec2 from, ImVec2 to);

// The area one control or view is drawn into. ImGui's cursor starts at
// r.min and items flow top to bottom from its left edge, so a control smaller
// than its area takes the top-left corner. The area shares the window's draw
// list, so what is drawn after it paints over it, and it does not clip: a
// view that must not spill clips itself. Ids inside are scoped by `id`.
class ChildArea {
public:
    ChildArea(std::string_view id, Rect r);
    ~ChildArea();
    ChildArea(const ChildArea&) = delete;
    ChildArea& operator=(const ChildArea&) = delete;

    const Rect& rect() const { return rect_; }

private:
    Rect rect_;
};

}  // namespace sorn::editor
