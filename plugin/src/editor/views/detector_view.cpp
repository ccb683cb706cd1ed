#include "sorn/editor/views/detector_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "sorn/framework/gui/draw_cache.h"

namespace sorn::editor {

namespace {

constexpr float kRangeDb = 7.0f;  // the bottom edge: 7 dB of reduction

float gain_db(float g) {
    return 20.0f * std::log10(std::max(g, 1e-12f));
}

struct DetectorPlot {
    float left, top, right, bottom;
    float step, length;

    float height() const { return bottom - top; }
    float width() const { return right - left; }
    float x_at(float seconds) const { return left + width() * seconds / length; }
    float x_of(std::size_t k) const { return x_at(static_cast<float>(k) * step); }
    float y_of_db(float db) const {
        return top + height() * std::clamp(-db / kRangeDb, 0.0f, 1.0f);
    }
};

void stroke(ImDrawList* list, const DetectorPlot& plot, std::span<const float> curve,
            std::uint32_t colour, float thickness) {
    for (std::size_t k = 0; k < curve.size(); ++k)
        list->PathLineTo(ImVec2(plot.x_of(k), plot.y_of_db(gain_db(curve[k]))));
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
    const std::size_t from = !(s > 0.0f) ? 0
                             : s < 1e9f  ? static_cast<std::size_t>(s)
                                         : curve.size();
    for (std::size_t k = from; k < curve.size(); ++k) {
        if (gain_db(curve[k]) > 0.5f * deepest)
            return ImVec2(plot.x_of(k),
                          plot.top + plot.height() * std::min(-0.5f * deepest / kRangeDb, 1.0f));
    }
    return std::nullopt;
}

void legend_stroke(ImDrawList* list, float right, float y, std::uint32_t colour, float thickness) {
    list->AddLine(ImVec2(right - 10.0f, y), ImVec2(right, y), colour, thickness);
}

void recovery_labels(const Painter& painter, const DetectorPlot& plot,
                     const DetectorCurves& curves) {
    const auto a = half_recovery(plot, curves.curve_50hz, curves.burst_end);
    const auto b = half_recovery(plot, curves.curve_2khz, curves.burst_end);
    if (!a || !b) return;
    ImDrawList* list = painter.list;
    const std::uint32_t blush = painter.colour(BLUSH);
    const std::uint32_t envelope = painter.colour(ENVELOPE);
    if (a->x - b->x <= 6.0f) {
        // The bass recovers no later: one label for both.
        const Rect text = anchored_text(painter, ImVec2(b->x - 8.0f, b->y), kRightCenter,
                                        "50 Hz = 2 kHz", proportional(10.0f), TEXT_DIM);
        legend_stroke(list, text.min.x - 4.0f, b->y, blush, 1.5f);
        legend_stroke(list, text.min.x - 18.0f, b->y, envelope, 3.0f);
        return;
    }
    const Rect high = anchored_text(painter, ImVec2(b->x - 8.0f, b->y), kRightCenter, "2 kHz",
                                    proportional(10.0f), TEXT_DIM);
    legend_stroke(list, high.min.x - 4.0f, b->y, envelope, 3.0f);
    const Rect low = anchored_text(painter, ImVec2(a->x + 22.0f, a->y), kLeftCenter, "50 Hz",
                                   proportional(10.0f), TEXT_DIM);
    legend_stroke(list, low.min.x - 4.0f, a->y, blush, 1.5f);
}

void band_bars(const Painter& painter, const DetectorPlot& plot, const std::array<float, 3>& v,
               float threshold) {
    static constexpr const char* kNames[3] = {"L", "M", "H"};
    const float full = 1.5f * threshold;
    const float y_t = plot.bottom - plot.height() / 1.5f;
    for (std::size_t k = 0; k < 3; ++k) {
        const float x = plot.right + 12.0f + 12.0f * static_cast<float>(k);
        painter.list->AddRectFilled(ImVec2(x, plot.top), ImVec2(x + 8.0f, plot.bottom),
                                    painter.colour(WIDGET), 2.0f);
        const float level = plot.bottom - plot.height() * std::clamp(v[k] / full, 0.0f, 1.0f);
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
    list->PushClipRect(r.min, r.max, true);

    const DetectorPlot plot{
        r.min.x + 42.0f, r.min.y + 22.0f, r.max.x - 8.0f - (bands ? 48.0f : 0.0f),
        r.max.y - 20.0f, curves.step,     curves.length};

    // All but the live bars follows from the rectangle and the curves.
    if (cache != nullptr) {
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
        for (const float v : {0.0f, -3.0f, -6.0f}) {
            const float y = plot.y_of_db(v);
            list->AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), painter.colour(CARD_EDGE),
                          1.0f);
            char label[16];
            std::snprintf(label, sizeof label, "%.0f dB", static_cast<double>(v));
            anchored_text(painter, ImVec2(plot.left - 4.0f, y), kRightCenter, label,
                          proportional(9.5f), TEXT_FAINT);
        }

        const float burst_right = plot.x_at(curves.burst_end);
        list->AddRectFilled(ImVec2(plot.x_at(curves.burst_start), plot.bottom + 3.0f),
                            ImVec2(burst_right, plot.bottom + 7.0f), painter.colour(MUTED), 2.0f);
        anchored_text(painter, ImVec2(burst_right + 4.0f, plot.bottom + 5.0f), kLeftCenter,
                      "burst +6 dB", proportional(9.5f), TEXT_FAINT);

        // The light line runs inside the heavy one where they coincide.
        stroke(list, plot, curves.curve_2khz, painter.colour(ENVELOPE), 3.0f);
        stroke(list, plot, curves.curve_50hz, painter.colour(BLUSH), 1.5f);
        recovery_labels(painter, plot, curves);
    });

    if (bands) band_bars(painter, plot, *bands, threshold);
    list->PopClipRect();
}

}  // namespace sorn::editor
