#pragma once
// Where the labels of a view go. Each label tries its described place first
// and then a short list of alternatives, and takes the first whose box stays
// inside the view and keeps clear of the view's curves, lines and the labels
// placed before it; when no place is free, the one inside the view that
// meets the fewest of them wins (or the first of all). Curves are kept by reference, so their
// points must outlive the placer. GUI thread; allocates nothing.

#include <array>
#include <cstddef>
#include <span>

#include "sorn/editor/painter.h"

namespace sorn::editor {

// A place for a text: its anchor point and which point of its box that is.
struct LabelSpot {
    ImVec2 pos;
    Anchor anchor;
};

class LabelPlacer {
public:
    // Labels must stay inside `bounds`; `clearance` points is the gap kept
    // between a label's box and a curve's stroke or another label.
    explicit LabelPlacer(Rect bounds, float clearance = 1.0f);

    // A polyline stroked `thickness` wide.
    void avoid(std::span<const ImVec2> points, float thickness);
    // A straight line (copied).
    void avoid_line(ImVec2 from, ImVec2 to, float thickness);
    // A filled or reserved box (copied).
    void avoid_box(Rect box);

    // Whether the box lies inside the bounds and clear of everything so far.
    bool free(Rect box) const;
    bool inside(Rect box) const;

    // Chooses among candidate boxes as described above, keeps the chosen one
    // as an obstacle for the labels after it and returns its index.
    std::size_t place(std::span<const Rect> candidates);

    // The same for a text of `size` at one of `spots`; returns the chosen
    // spot's box (the text goes at its min, anchored left-top).
    Rect place_text(ImVec2 size, std::span<const LabelSpot> spots);

private:
    struct Stroke {
        const ImVec2* points = nullptr;
        std::size_t count = 0;
        float half = 0;
        Rect box;  // the points' box, grown by half the thickness
    };
    bool hits(const Stroke& s, Rect box) const;
    std::size_t collisions(Rect box) const;

    Rect bounds_;
    float clearance_;
    std::array<Stroke, 16> strokes_{};
    std::size_t stroke_count_ = 0;
    std::array<std::array<ImVec2, 2>, 16> lines_{};
    std::size_t line_count_ = 0;
    std::array<Rect, 24> boxes_{};
    std::size_t box_count_ = 0;
};

}  // namespace sorn::editor
