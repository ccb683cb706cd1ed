/*
 * Draws the saturator's input-output curve with its threshold and ceiling, and over it a fading
 * trail of recent frames as dots of stage peak against output peak. transfer_view works out all
 * geometry first, including the input marker's place, and registers it with a LabelPlacer; then
 * come the labels, the curves, the trail and the marker, in that order. The curves are computed
 * from the settings through dsp::saturate, while trail and marker come from the frame history and
 * are left out when it is empty.
 */
#include "sorn/editor/views/transfer_view.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/saturator.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/views/label_place.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/plugin/meters/frame_history.h"

namespace sorn::editor {

namespace {

// The trail's colours, made once: with_alpha is too dear for 90 dots a frame.
const std::array<Color, kTrailLength>& trail_colours() {
    // Built on the first call and kept from then on; entry 0 belongs to the newest frame.
    static const std::array<Color, kTrailLength> colours = [] {
        std::array<Color, kTrailLength> c;
        for (std::size_t j = 0; j < kTrailLength; ++j)
            c[j] = with_alpha(NEUTRAL, trail_alpha(j));
        return c;
    }();
    return colours;
}

}  // namespace

// Opacity falls with the square of the age. For a trail of 90, j = 0 gives 255, j = 45 gives 63
// (63.75 cut down), and from j = 85 on the result is 0.
std::uint8_t trail_alpha(std::size_t j) {
    const double f = 1.0 - static_cast<double>(j) / static_cast<double>(kTrailLength);
    return static_cast<std::uint8_t>(std::clamp(f * f * 255.0, 0.0, 255.0));
}

void transfer_view(framework::gui::GuiContext& ui, Rect r, const plugin::FrameHistory& history,
                   const dsp::ChainSettings& settings) {
    const bool residual = residual_mode(settings);
    const dsp::SaturatorCell cell =
        dsp::SaturatorCell::symmetric(settings.threshold, settings.width, law_of(settings));
    const auto c = static_cast<float>(cell.threshold + cell.width);
    const auto t = static_cast<float>(settings.threshold);
    // With a threshold of 0.7 and a width of 0.3, c is 1.0 and the axes end at an input of 2.0 and
    // an output of 1.45. x and y divide by these ranges, so c has to be above zero.
    const float range_x = 2.0f * c, range_y = 1.45f * c;

    Painter painter{ui, ImGui::GetWindowDrawList()};
    painter.list->PushClipRect(r.min, r.max, true);
    const Rect p = section_card(painter, r, "Transfer", STAGE);
    // The wider gap at the bottom leaves room for the input marker, which reaches 9 units below q.
    const Rect q{ImVec2(p.min.x + 4.0f, p.min.y + 4.0f), ImVec2(p.max.x - 4.0f, p.max.y - 16.0f)};
    const float w = q.width(), h = q.height();
    auto x = [&](float u) { return q.min.x + (u / range_x) * w; };
    // Screen y grows downward, so y(c) lies above y(t) and comes first as the top edge of the band
    // below. Neither mapping clamps; callers cut their values to the range where it matters.
    auto y = [&](float v) { return q.max.y - (v / range_y) * h; };

    // The area where input and output both lie under the threshold.
    painter.list->AddRectFilled(ImVec2(q.min.x, y(t)), ImVec2(x(t), q.max.y),
                                painter.colour(with_alpha(TEXT, 4)));
    painter.list->AddRectFilled(ImVec2(q.min.x, y(c)), ImVec2(q.max.x, y(t)),
                                painter.colour(with_alpha(ACCENT, 26)));
    // The line where output equals input. It meets the top edge at an input of range_y, 1.45 / 2 =
    // 72.5 % of the way across.
    dashed_line(painter, ImVec2(q.min.x, q.max.y), ImVec2(x(range_y), q.min.y));
    dashed_line(painter, ImVec2(x(t), q.max.y), ImVec2(x(t), y(t)));
    painter.list->AddLine(ImVec2(q.min.x, y(c)), ImVec2(q.max.x, y(c)),
                          painter.colour(with_alpha(ENVELOPE, 150)), 1.0f);

    std::array<ImVec2, kCurvePoints> points;
    for (int i = 0; i < kCurvePoints; ++i) {
        // Dividing by one less than the number of points puts the first sample at 0 and the last
        // at range_x, so the curve spans the full width.
        const double u = static_cast<double>(i) * static_cast<double>(range_x) / (kCurvePoints - 1);
        points[static_cast<std::size_t>(i)] =
            ImVec2(x(static_cast<float>(u)), y(static_cast<float>(dsp::saturate(cell, u))));
    }
    // The negative half-wave gets its own curve only where it differs: with an asymmetry above
    // zero and outside residual mode.
    const bool crests = !residual && settings.asymmetry > 0.0;
    std::array<ImVec2, kCurvePoints> negative_points;
    if (crests) {
        const dsp::SaturatorCell negative = dsp::SaturatorCell::asymmetric(
            settings.threshold, settings.width, law_of(settings), settings.asymmetry);
        for (int i = 0; i < kCurvePoints; ++i) {
            const double u =
                static_cast<double>(i) * static_cast<double>(range_x) / (kCurvePoints - 1);
            // The cell is fed −u and its result negated, which folds the negative side into the
            // same quadrant as the positive curve for comparison.
            negative_points[static_cast<std::size_t>(i)] = ImVec2(
                x(static_cast<float>(u)), y(static_cast<float>(-dsp::saturate(negative, -u))));
        }
    }

    // The labels keep clear of the curves, the lines, the input marker and
    // each other, inside the card.
    const std::size_t n = std::min(history.size(), kTrailLength);
    LabelPlacer labels(
        Rect{ImVec2(r.min.x + 1.0f, r.min.y + 1.0f), ImVec2(r.max.x - 1.0f, r.max.y - 1.0f)}, 0.0f);
    labels.avoid(points, 2.0f);
    if (crests) labels.avoid(negative_points, 1.4f);
    labels.avoid_line(ImVec2(q.min.x, q.max.y), ImVec2(x(range_y), q.min.y), 1.0f);
    labels.avoid_line(ImVec2(x(t), q.max.y), ImVec2(x(t), y(t)), 1.0f);
    labels.avoid_line(ImVec2(q.min.x, y(c)), ImVec2(q.max.x, y(c)), 1.0f);
    labels.avoid_box(Rect{r.min, ImVec2(r.max.x, p.min.y)});  // the title line
    float marker_x = 0.0f, stage_x = 0.0f;
    if (n > 0) {
        const plugin::MeterFrame& newest = history.back();
        // The larger of the two half-waves, cut to the axis: an input beyond twice the ceiling
        // leaves the marker at the right edge.
        const float xi =
            std::min(std::max(peak_of(newest.input_max, newest.input_min), 0.0f), range_x);
        const float es = std::min(newest.stage_peak, range_x);
        marker_x = x(xi);
        // A difference of 1e-4 or less, or a NaN stage peak, gives stage_x the very value of
        // marker_x. The exact comparison before the red line is drawn relies on this.
        stage_x = xi - es > 1e-4f ? x(es) : marker_x;
        // Encloses the marker drawn at the end: a triangle 5 units to either side and 9 below q,
        // with half a unit to spare. A change to its shape has to be made here as well.
        labels.avoid_box(Rect{ImVec2(std::min(marker_x, stage_x) - 5.5f, q.max.y),
                              ImVec2(std::max(marker_x, stage_x) + 5.5f, q.max.y + 9.5f)});
    }

    const FontId small = proportional(10.5f);
    const auto label = [&](std::string_view text, Color colour,
                           std::initializer_list<LabelSpot> spots) {
        const Rect box = labels.place_text(text_size(ui, text, small),
                                           std::span<const LabelSpot>(spots.begin(), spots.size()));
        anchored_text(painter, box.min, kLeftTop, text, small, colour);
    };
    // Halfway between threshold and ceiling, the middle of the tinted band.
    const float mid = y((t + c) * 0.5f);
    label("out \u2191", TEXT_FAINT,
          {{q.min, kLeftTop}, {ImVec2(q.min.x + 6.0f, q.min.y + 14.0f), kLeftTop}});
    label("ceiling", ENVELOPE_LIGHT,
          {{ImVec2(q.min.x + 6.0f, y(c) - 8.0f), kLeftCenter},
           {ImVec2(q.max.x - 6.0f, y(c) - 8.0f), kRightCenter},
           {ImVec2(x(t) + 6.0f, y(c) - 8.0f), kLeftCenter}});
    // The spots at y(t) + 8 lie under the band and offer a place when the band itself has no room
    // for the text.
    label("buffer", TEXT_DIM,
          {{ImVec2(q.min.x + 6.0f, mid), kLeftCenter},
           {ImVec2(q.min.x + 6.0f, y(t) + 8.0f), kLeftCenter},
           {ImVec2(q.max.x - 6.0f, mid), kRightCenter},
           {ImVec2(q.max.x - 6.0f, y(t) + 8.0f), kRightCenter}});
    label("untouched", TEXT_DIM,
          {{ImVec2(x(t) - 6.0f, q.max.y - 8.0f), kRightBottom},
           {ImVec2(x(t) + 6.0f, q.max.y - 8.0f), kLeftBottom},
           {ImVec2(x(t) - 6.0f, y(t) + 16.0f), kRightBottom},
           {ImVec2(x(t) + 6.0f, y(t) + 16.0f), kLeftBottom}});
    label("into the stage \u2192", TEXT_FAINT,
          {{ImVec2(q.max.x, r.max.y - 10.0f), kRightBottom},
           {ImVec2(q.max.x, r.max.y - 3.0f), kRightBottom},
           {ImVec2(q.min.x, r.max.y - 10.0f), kLeftBottom},
           {ImVec2(q.min.x, r.max.y - 3.0f), kLeftBottom}});

    // Drawn after the labels were placed, yet clear of them, since the same points were registered
    // as obstacles. Residual mode dims this curve.
    painter.list->AddPolyline(points.data(), kCurvePoints,
                              painter.colour(residual ? with_alpha(STAGE, 90) : STAGE), 0, 2.0f);
    if (crests)
        painter.list->AddPolyline(negative_points.data(), kCurvePoints,
                                  painter.colour(with_alpha(STAGE, 140)), 0, 1.4f);

    // Runs from the oldest frame, j = n − 1, down to the newest, j = 0, so newer dots cover older
    // ones. Testing before the decrement suits the unsigned j: with n = 0 the body never runs.
    for (std::size_t j = n; j-- > 0;) {
        const plugin::MeterFrame& f = history[history.size() - 1 - j];
        const float e = f.stage_peak;
        // Negated so that a NaN is skipped along with stage peaks below 1e-5, or −100 dB.
        if (!(e >= 1e-5f)) continue;
        const std::uint8_t alpha = trail_alpha(j);
        if (alpha == 0) continue;  // nothing to see
        const float o = std::max(peak_of(f.output_max, f.output_min), 0.0f);
        // Peaks beyond an axis are held at its end, so a loud frame shows as a dot on the border
        // instead of being clipped away.
        painter.list->AddCircleFilled(ImVec2(x(std::min(e, range_x)), y(std::min(o, range_y))),
                                      j == 0 ? 5.0f : 2.5f, painter.colour(trail_colours()[j]));
    }

    if (n > 0) {
        painter.list->AddTriangleFilled(
            ImVec2(marker_x, q.max.y + 1.0f), ImVec2(marker_x - 5.0f, q.max.y + 9.0f),
            ImVec2(marker_x + 5.0f, q.max.y + 9.0f), painter.colour(TEXT_DIM));
        // The red line runs from the input peak to the lower peak at the stage, so its length
        // shows the drop between the two.
        if (stage_x != marker_x) {
            const ImU32 red = painter.colour(ENVELOPE);
            painter.list->AddLine(ImVec2(marker_x, q.max.y + 5.0f), ImVec2(stage_x, q.max.y + 5.0f),
                                  red, 2.0f);
            painter.list->AddCircleFilled(ImVec2(stage_x, q.max.y + 5.0f), 3.5f, red);
        }
    }
    painter.list->PopClipRect();
}

}  // namespace sorn::editor
