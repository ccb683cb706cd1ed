/*
 * Plots how the gain falls and recovers around a burst, for a 50 Hz and a 2 kHz curve, with an
 * optional column of three live bars beside it. The plot goes through a draw cache keyed by the
 * rectangle and the curves, while the bars are drawn afterwards in each frame. Inside the plot,
 * everything a label should keep clear of is reported to the LabelPlacer first, and the recovery
 * labels come last.
 */
#include "sorn/editor/views/detector_view.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include "sorn/editor/views/label_place.h"
#include "sorn/framework/gui/draw_cache.h"

namespace sorn::editor {

namespace {

constexpr float kRangeDb = 7.0f;  // the bottom edge: 7 dB of reduction

float gain_db(float g) {
    // The floor turns a gain of zero into -240 dB instead of minus infinity. A NaN passes through.
    return 20.0f * std::log10(std::max(g, 1e-12f));
}

// Maps time and gain to the screen: the width spans `length` seconds, and sample k of a curve lies
// at k × `step` seconds.
struct DetectorPlot {
    float left, top, right, bottom;
    float step, length;

    float height() const { return bottom - top; }
    float width() const { return right - left; }
    float x_at(float seconds) const { return left + width() * seconds / length; }
    float x_of(std::size_t k) const { return x_at(static_cast<float>(k) * step); }
    float y_of_db(float db) const {
        // The top edge is 0 dB. A gain of -3.5 dB lies halfway down; anything below -7 dB stays on
        // the bottom edge and anything above 0 dB on the top one.
        return top + height() * std::clamp(-db / kRangeDb, 0.0f, 1.0f);
    }
};

// A curve's screen points; a curve longer than the buffer keeps its start.
constexpr std::size_t kMaxPoints = 512;
using CurvePoints = std::array<ImVec2, kMaxPoints>;

// The result is a view into `out`, so the caller must keep that buffer for as long as it uses the
// points.
std::span<const ImVec2> screen_points(const DetectorPlot& plot, std::span<const float> curve,
                                      CurvePoints& out) {
    const std::size_t n = std::min(curve.size(), out.size());
    for (std::size_t k = 0; k < n; ++k)
        out[k] = ImVec2(plot.x_of(k), plot.y_of_db(gain_db(curve[k])));
    return std::span<const ImVec2>(out.data(), n);
}

void stroke(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour,
            float thickness) {
    for (const ImVec2 p : points)
        list->PathLineTo(p);
    // PathStroke also empties the list's path, so the next curve does not join on to this one.
    list->PathStroke(colour, 0, thickness);
}

// Where the gain, after the burst, has come back by half its deepest
// reduction; none when it never fell 0.3 dB.
std::optional<ImVec2> half_recovery(const DetectorPlot& plot, std::span<const float> curve,
                                    float burst_end) {
    float deepest = 0.0f;
    for (const float g : curve) {
        const float db = gain_db(g);
        if (db < deepest) deepest = db;  // NaN skipped
    }
    if (!(deepest <= -0.3f)) return std::nullopt;
    const float s = burst_end / plot.step;
    // Turns the burst's end into a sample index without an undefined cast: negative values and NaN
    // start at 0, and a huge quotient starts past the end, so the loop finds nothing.
    const std::size_t from = !(s > 0.0f) ? 0
                             : s < 1e9f  ? static_cast<std::size_t>(s)
                                         : curve.size();
    for (std::size_t k = from; k < curve.size(); ++k) {
        // With a deepest gain of -6 dB this is the first sample above -3 dB. The point's height is
        // the exact half level, 3/7 of the way down, not that sample's own gain.
        if (gain_db(curve[k]) > 0.5f * deepest)
            return ImVec2(plot.x_of(k),
                          plot.top + plot.height() * std::min(-0.5f * deepest / kRangeDb, 1.0f));
    }
    // The curve ends before the gain has come back that far.
    return std::nullopt;
}

void legend_stroke(ImDrawList* list, float right, float y, std::uint32_t colour, float thickness) {
    list->AddLine(ImVec2(right - 10.0f, y), ImVec2(right, y), colour, thickness);
}

// A legend: its text with `strokes` 14-point strokes to its left.
struct Legend {
    const char* text;
    int strokes;
};

// The legend's box (strokes included) with its text at one of the spots
// around point p: left of it first, as described, then above and below,
// then the same on its right; last, in the margin above the plot (where no
// curve goes), over the point.
std::array<Rect, 8> legend_boxes(ImVec2 text_size, int strokes, ImVec2 p, bool right_first,
                                 float margin_y) {
    // Each stroke takes 10 points plus a gap of 4, so two strokes need 28.
    const float lead = 14.0f * static_cast<float>(strokes);
    std::array<Rect, 8> boxes;
    std::size_t i = 0;
    const auto add = [&](bool right, ImVec2 at) {
        // On the right the strokes lie between the point and the text. One stroke leaves 22 - 14 =
        // 8 points clear, the same distance the text keeps on the left.
        const Rect text = right ? anchored_box(ImVec2(at.x + 22.0f, at.y), kLeftCenter, text_size)
                                : anchored_box(ImVec2(at.x - 8.0f, at.y), kRightCenter, text_size);
        boxes[i++] = Rect{ImVec2(text.min.x - lead, text.min.y), text.max};
    };
    // Two sides with three heights give six boxes and the margin adds two, which fills the array
    // exactly. A further spot needs a larger array.
    for (const bool right : {right_first, !right_first})
        for (const float dy : {0.0f, -9.0f, 9.0f})
            add(right, ImVec2(p.x, p.y + dy));
    for (const bool right : {right_first, !right_first})
        add(right, ImVec2(p.x, margin_y));
    return boxes;
}

// Draws a legend placed in `box`: the strokes in order from the text
// leftwards (each 10 long, 4 apart), then the text.
void draw_legend(const Painter& painter, Rect box, const Legend& legend,
                 std::span<const std::pair<std::uint32_t, float>> strokes) {
    // Adds back the lead that legend_boxes took off, so the text lands where it was measured.
    const float lead = 14.0f * static_cast<float>(legend.strokes);
    const Rect text = anchored_text(painter, ImVec2(box.min.x + lead, box.min.y), kLeftTop,
                                    legend.text, proportional(10.0f), TEXT_DIM);
    const float y = text.center().y;
    float right = text.min.x - 4.0f;
    for (const auto& [colour, thickness] : strokes) {
        legend_stroke(painter.list, right, y, colour, thickness);
        right -= 14.0f;
    }
}

// Recovery times agree when they lie within 2 % of the time axis apart.
constexpr float kSameRecovery = 0.02f;

void recovery_labels(const Painter& painter, const DetectorPlot& plot, const DetectorCurves& curves,
                     LabelPlacer& labels) {
    const auto a = half_recovery(plot, curves.curve_50hz, curves.burst_end);
    const auto b = half_recovery(plot, curves.curve_2khz, curves.burst_end);
    // Labels compare the two recoveries, so neither is drawn unless both curves have one.
    if (!a || !b) return;
    const std::uint32_t blush = painter.colour(BLUSH);
    const std::uint32_t envelope = painter.colour(ENVELOPE);
    const FontId font = proportional(10.0f);
    auto place = [&](const Legend& legend, ImVec2 at, bool right_first,
                     std::span<const std::pair<std::uint32_t, float>> strokes) {
        const auto boxes = legend_boxes(text_size(painter.ui, legend.text, font), legend.strokes,
                                        at, right_first, plot.top - 10.0f);
        // place returns an index into `boxes`, and the legend is drawn in the box it picked.
        draw_legend(painter, boxes[labels.place(boxes)], legend, strokes);
    };
    // On a plot 300 points wide, recoveries up to 6 points apart share one label.
    if (std::fabs(a->x - b->x) <= kSameRecovery * plot.width()) {
        // Both recover together: one label for both.
        const std::pair<std::uint32_t, float> strokes[] = {{blush, 1.5f}, {envelope, 3.0f}};
        place(Legend{"50 Hz = 2 kHz", 2}, *b, false, strokes);
        return;
    }
    const std::pair<std::uint32_t, float> high[] = {{envelope, 3.0f}};
    // The 2 kHz label looks to the left of its point first and the 50 Hz label to the right, so
    // the two start out on different sides.
    place(Legend{"2 kHz", 1}, *b, false, high);
    const std::pair<std::uint32_t, float> low[] = {{blush, 1.5f}};
    place(Legend{"50 Hz", 1}, *a, true, low);
}

void band_bars(const Painter& painter, const DetectorPlot& plot, const std::array<float, 3>& v,
               float threshold) {
    static constexpr const char* kNames[3] = {"L", "M", "H"};
    // A full bar stands for one and a half times the threshold, which puts the threshold mark at
    // two thirds of the height for all three bars.
    const float full = 1.5f * threshold;
    const float y_t = plot.bottom - plot.height() / 1.5f;
    for (std::size_t k = 0; k < 3; ++k) {
        // Bars are 8 wide and 12 apart. The last one ends 12 + 24 + 8 = 44 points right of the
        // plot, within the 48 that detector_view sets aside.
        const float x = plot.right + 12.0f + 12.0f * static_cast<float>(k);
        painter.list->AddRectFilled(ImVec2(x, plot.top), ImVec2(x + 8.0f, plot.bottom),
                                    painter.colour(WIDGET), 2.0f);
        const float level = plot.bottom - plot.height() * std::clamp(v[k] / full, 0.0f, 1.0f);
        // The bar lights up only above the threshold; a level exactly on it stays dim.
        painter.list->AddRectFilled(ImVec2(x, level), ImVec2(x + 8.0f, plot.bottom),
                                    painter.colour(v[k] > threshold ? ENVELOPE : TEXT_DIM), 2.0f);
        painter.list->AddLine(ImVec2(x - 1.0f, y_t), ImVec2(x + 9.0f, y_t), painter.colour(TEXT),
                              1.0f);
        anchored_text(painter, ImVec2(x + 4.0f, plot.bottom + 6.0f), kCenter, kNames[k],
                      proportional(9.5f), TEXT_DIM);
    }
}

}  // namespace

void detector_view(framework::gui::GuiContext& ui, Rect r, const DetectorCurves& curves,
                   std::optional<std::array<float, 3>> bands, float threshold,
                   framework::gui::DrawCache* cache) {
    Painter painter{ui, ImGui::GetWindowDrawList()};
    ImDrawList* list = painter.list;
    // Covers the cached plot and the live bars alike; the matching pop is the last call of the
    // function.
    list->PushClipRect(r.min, r.max, true);

    // The margins make room for the dB labels on the left, the spare legend spots above, the burst
    // below and, if there are bands, the bars on the right.
    const DetectorPlot plot{
        r.min.x + 42.0f, r.min.y + 22.0f, r.max.x - 8.0f - (bands ? 48.0f : 0.0f),
        r.max.y - 20.0f, curves.step,     curves.length};

    // All but the live bars follows from the rectangle and the curves.
    if (cache != nullptr) {
        // Whatever changes the picture drawn below has to be part of this key, or an old plot
        // stays on screen. Of the bands only their presence counts, since it narrows the plot;
        // their levels and the threshold reach the bars alone.
        cache->new_key()
            .add(r.min)
            .add(r.max)
            .add(bands.has_value())
            .add(curves.step)
            .add(curves.length)
            .add(curves.burst_start)
            .add(curves.burst_end)
            .add(std::span<const float>(curves.curve_50hz))
            .add(std::span<const float>(curves.curve_2khz));
    }
    framework::gui::draw_through(cache, ui, list, [&] {
        list->AddRectFilled(r.min, r.max, painter.colour(BG), 6.0f);
        LabelPlacer labels(r, 0.0f);
        for (const float v : {0.0f, -3.0f, -6.0f}) {
            const float y = plot.y_of_db(v);
            list->AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), painter.colour(CARD_EDGE),
                          1.0f);
            // Each grid line and label is reported as it is drawn, so the placer knows them all by
            // the time the recovery labels look for room.
            labels.avoid_line(ImVec2(plot.left, y), ImVec2(plot.right, y), 1.0f);
            char label[16];
            std::snprintf(label, sizeof label, "%.0f dB", static_cast<double>(v));
            labels.avoid_box(anchored_text(painter, ImVec2(plot.left - 4.0f, y), kRightCenter,
                                           label, proportional(9.5f), TEXT_FAINT));
        }

        const float burst_right = plot.x_at(curves.burst_end);
        const Rect burst{ImVec2(plot.x_at(curves.burst_start), plot.bottom + 3.0f),
                         ImVec2(burst_right, plot.bottom + 7.0f)};
        list->AddRectFilled(burst.min, burst.max, painter.colour(MUTED), 2.0f);
        labels.avoid_box(burst);
        labels.avoid_box(anchored_text(painter, ImVec2(burst_right + 4.0f, plot.bottom + 5.0f),
                                       kLeftCenter, "burst +6 dB", proportional(9.5f), TEXT_FAINT));
        // The live bars' column, drawn after.
        if (bands)
            labels.avoid_box(Rect{ImVec2(plot.right + 10.0f, plot.top),
                                  ImVec2(plot.right + 50.0f, plot.bottom + 12.0f)});

        // The light line runs inside the heavy one where they coincide.
        CurvePoints high_points, low_points;
        // The points are views into the two arrays above, which therefore have to live until the
        // curves are both stroked and reported.
        const auto high = screen_points(plot, curves.curve_2khz, high_points);
        const auto low = screen_points(plot, curves.curve_50hz, low_points);
        stroke(list, high, painter.colour(ENVELOPE), 3.0f);
        stroke(list, low, painter.colour(BLUSH), 1.5f);
        // The widths match the strokes above; change them together, or labels will keep the wrong
        // distance.
        labels.avoid(high, 3.0f);
        labels.avoid(low, 1.5f);
        // Must stay last, since the placer can only avoid what it has been told about.
        recovery_labels(painter, plot, curves, labels);
    });

    // Kept outside the cached part because the levels change while the plot stays the same.
    if (bands) band_bars(painter, plot, *bands, threshold);
    list->PopClipRect();
}

}  // namespace sorn::editor
