/*
 * Finds places for labels where they cover neither curves nor each other. Obstacles are registered
 * first as strokes, lines or boxes; place then picks among candidate rectangles and registers its
 * choice as a further box. The order of calls therefore matters: a label placed earlier keeps its
 * spot and later ones move around it. Storage is fixed in size, and what no longer fits is
 * ignored. Strokes refer to the caller's points without copying them, so those points must outlive
 * the placer's use.
 */
#include "sorn/editor/views/label_place.h"

#include <algorithm>
#include <cmath>

namespace sorn::editor {

namespace {

Rect grown(Rect r, float by) {
    return Rect{ImVec2(r.min.x - by, r.min.y - by), ImVec2(r.max.x + by, r.max.y + by)};
}

// Strict comparisons: boxes that merely share an edge do not overlap.
bool overlap(Rect a, Rect b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Whether the segment a–b passes through the box (Liang–Barsky clipping).
bool segment_meets(ImVec2 a, ImVec2 b, Rect box) {
    // t0…t1 is the stretch of the segment still within the sides tested so far. From (0,5) to
    // (10,5) against x 4…6, y 0…10, the left side raises t0 to 0.4 and the right lowers t1 to 0.6,
    // so it meets the box.
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - box.min.x, box.max.x - a.x, a.y - box.min.y, box.max.y - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: the segment is either wholly outside it or not limited by it, and
        // dividing by zero is avoided.
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) return false;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0.0f)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

LabelPlacer::LabelPlacer(Rect bounds, float clearance) : bounds_(bounds), clearance_(clearance) {}

// Keeps a pointer to the points, not a copy; moving or freeing them afterwards breaks later
// placing.
void LabelPlacer::avoid(std::span<const ImVec2> points, float thickness) {
    if (points.empty() || stroke_count_ == strokes_.size()) return;
    Stroke s;
    s.points = points.data();
    s.count = points.size();
    s.half = thickness * 0.5f;
    Rect box{points[0], points[0]};
    for (const ImVec2 p : points) {
        // NaN points (a curve off its scale) take no part.
        if (!(std::isfinite(p.x) && std::isfinite(p.y))) continue;
        box.min = ImVec2(std::min(box.min.x, p.x), std::min(box.min.y, p.y));
        box.max = ImVec2(std::max(box.max.x, p.x), std::max(box.max.y, p.y));
    }
    s.box = grown(box, s.half);
    strokes_[stroke_count_++] = s;
}

// The two ends are copied into lines_ because avoid keeps just a pointer, and the parameters are
// gone after the return.
void LabelPlacer::avoid_line(ImVec2 from, ImVec2 to, float thickness) {
    if (line_count_ == lines_.size()) return;
    lines_[line_count_] = {from, to};
    avoid(std::span<const ImVec2>(lines_[line_count_].data(), 2), thickness);
    ++line_count_;
}

void LabelPlacer::avoid_box(Rect box) {
    if (box_count_ < boxes_.size()) boxes_[box_count_++] = box;
}

// Growing the box by half the stroke plus the clearance lets the stroke be tested as a bare centre
// line. Cheap box tests come first, the exact clipping last.
bool LabelPlacer::hits(const Stroke& s, Rect box) const {
    const Rect near = grown(box, s.half + clearance_);
    if (!overlap(near, s.box)) return false;
    for (std::size_t i = 0; i + 1 < s.count; ++i) {
        const ImVec2 a = s.points[i], b = s.points[i + 1];
        if (std::max(a.x, b.x) < near.min.x || std::min(a.x, b.x) > near.max.x ||
            std::max(a.y, b.y) < near.min.y || std::min(a.y, b.y) > near.max.y)
            continue;
        if (segment_meets(a, b, near)) return true;
    }
    // A single point forms no segment, so the loop never sees it.
    return s.count == 1 && near.contains(s.points[0]);
}

bool LabelPlacer::inside(Rect box) const {
    return box.min.x >= bounds_.min.x && box.min.y >= bounds_.min.y && box.max.x <= bounds_.max.x &&
           box.max.y <= bounds_.max.y;
}

// Agrees with inside plus zero collisions, but stops at the first obstacle.
bool LabelPlacer::free(Rect box) const {
    if (!inside(box)) return false;
    for (std::size_t i = 0; i < box_count_; ++i)
        if (overlap(grown(box, clearance_), boxes_[i])) return false;
    for (std::size_t i = 0; i < stroke_count_; ++i)
        if (hits(strokes_[i], box)) return false;
    return true;
}

// A stroke counts once however many of its segments cross the box.
std::size_t LabelPlacer::collisions(Rect box) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < box_count_; ++i)
        if (overlap(grown(box, clearance_), boxes_[i])) ++n;
    for (std::size_t i = 0; i < stroke_count_; ++i)
        if (hits(strokes_[i], box)) ++n;
    return n;
}

// Returns an index into candidates and reserves that rectangle. An empty list also returns 0, but
// reserves nothing.
std::size_t LabelPlacer::place(std::span<const Rect> candidates) {
    if (candidates.empty()) return 0;
    // The first free place; else, inside the bounds, the one that meets the
    // fewest things (the earliest of equals); else the first.
    std::size_t chosen = candidates.size(), fewest = 0;
    // While chosen equals the size, nothing has been picked. Counts of 2, 1, 1 select index 1, as
    // the later 1 is not smaller.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!inside(candidates[i])) continue;
        const std::size_t n = collisions(candidates[i]);
        if (n == 0) {
            chosen = i;
            break;
        }
        if (chosen == candidates.size() || n < fewest) {
            chosen = i;
            fewest = n;
        }
    }
    if (chosen == candidates.size()) chosen = 0;
    avoid_box(candidates[chosen]);
    return chosen;
}

// Considers the first 12 spots, in order of preference. Without spots the result is an empty
// rectangle at the origin.
Rect LabelPlacer::place_text(ImVec2 size, std::span<const LabelSpot> spots) {
    std::array<Rect, 12> boxes{};
    const std::size_t n = std::min(spots.size(), boxes.size());
    for (std::size_t i = 0; i < n; ++i)
        boxes[i] = anchored_box(spots[i].pos, spots[i].anchor, size);
    return boxes[place(std::span<const Rect>(boxes.data(), n))];
}

}  // namespace sorn::editor
