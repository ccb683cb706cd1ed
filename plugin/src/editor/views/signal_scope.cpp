#include "sorn/editor/views/signal_scope.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/plugin/meters/frame_history.h"

namespace sorn::editor {

namespace {

struct LegendEntry {
    const char* name;
    Color colour;
};
constexpr std::array<LegendEntry, 4> kLegend{
    LegendEntry{"Input", GREY_DARK}, LegendEntry{"Output", NEUTRAL},
    LegendEntry{"Envelope", ENVELOPE}, LegendEntry{"Stage", STAGE}};

// 10^(12/20): a reduction of 12 dB or more fills a strip.
constexpr float kFullStrip = 3.98107171f;

// The strips' depth, 0 … 1, for 0 … 12 dB. Most frames reduce nothing or
// lie beyond the scale, so the logarithms are taken only in between.
float envelope_depth(float gain) {
    if (!(gain < 1.0f)) return 0.0f;
    if (gain * kFullStrip <= 1.0f) return 1.0f;
    return std::clamp(-level_db(gain) / 12.0f, 0.0f, 1.0f);
}

float stage_depth(float stage_peak, float output_peak) {
    if (!(stage_peak > 1e-6f)) return 0.0f;
    // The lower bound keeps the division below from dividing by zero. A NaN output peak passes
    // through here and fails the next comparison, which leaves the strip empty.
    const float floor = std::max(output_peak, 1e-12f);
    if (!(stage_peak > floor)) return 0.0f;
    if (stage_peak >= floor * kFullStrip) return 1.0f;
    // One logarithm of the ratio: the same depth to a fraction of a pixel.
    const float d = level_db(stage_peak / floor);
    return std::clamp(d / 12.0f, 0.0f, 1.0f);
}

std::size_t window_size(const plugin::FrameHistory& history) {
    return std::min(history.size(), kScopeColumns);
}

void legend(const Painter& painter, Rect r) {
    const float y = r.min.y + 17.0f;
    float x = r.max.x - 14.0f;
    // Entries are placed from the right edge leftwards, so the list is walked backwards to read in
    // its own order.
    for (auto it = kLegend.rbegin(); it != kLegend.rend(); ++it) {
        const Rect text = anchored_text(painter, ImVec2(x, y), kRightCenter, it->name,
                                        proportional(11.0f), TEXT_DIM);
        // With x = 400 and a 30 pixel text, the swatch covers 356 to 364 and the next text ends at
        // 346.
        const float w = text.width();
        painter.list->AddRectFilled(ImVec2(x - w - 14.0f, y - 4.0f), ImVec2(x - w - 6.0f, y + 4.0f),
                                    painter.colour(it->colour), 2.0f);
        x = x - w - 24.0f;
    }
}

// The window's frames gathered into columns of at most one physical pixel
// each: column g holds frames first[g] … first[g + 1] − 1 and stands at x[g].
// A column of several frames shows their extremes, so a peak narrower than a
// pixel is never lost between two frames nor drawn as a comb.
struct Columns {
    std::array<std::uint16_t, kScopeColumns + 1> first{};
    std::array<float, kScopeColumns> x{};
    std::size_t count = 0;

    Columns(std::span<const float> xs, float left, float pixels_per_point) {
        const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
        long previous = -1;
        for (std::size_t k = 0; k < xs.size(); ++k) {
            const auto pixel = static_cast<long>(std::floor((xs[k] - left) * ppp));
            if (count == 0 || pixel != previous) {
                first[count] = static_cast<std::uint16_t>(k);
                x[count] = xs[k];
                ++count;
                previous = pixel;
            } else {
                // The column stands between its first and its last frame.
                x[count - 1] = (xs[first[count - 1]] + xs[k]) * 0.5f;
            }
        }
        first[count] = static_cast<std::uint16_t>(xs.size());
    }

    // Fills top[g] and bottom[g] with the column's extremes of the frames'
    // top and bottom (screen y grows downward: the top is the smallest y).
    template <typename Top, typename Bottom>
    void reduce(Top&& top_of, Bottom&& bottom_of, std::span<float> top,
                std::span<float> bottom) const {
        for (std::size_t g = 0; g < count; ++g) {
            float t = top_of(first[g]), b = bottom_of(first[g]);
            for (std::size_t k = first[g] + 1u; k < first[g + 1]; ++k) {
                t = std::min(t, top_of(k));
                b = std::max(b, bottom_of(k));
            }
            top[g] = t;
            bottom[g] = b;
        }
    }
};

}  // namespace

float step_scope_scale(float scale, const plugin::FrameHistory& history, float ceiling) {
    const std::size_t e = window_size(history);
    // Infinite samples are skipped like NaN ones: a scale that became
    // infinite could never come back down.
    double largest = 0.0;
    for (std::size_t k = history.size() - e; k < history.size(); ++k) {
        const plugin::MeterFrame& f = history[k];
        for (const float v : {f.output_max, -f.output_min})
            if (std::isfinite(v)) largest = std::max(largest, static_cast<double>(v));
    }
    const double g = 1.06 * largest;
    const double target = std::max(g, 1.3 * static_cast<double>(ceiling));
    double next = scale;
    if (std::isnan(next) || next < target)
        next = target;
    else
        next = next + (target - next) * 0.02;
    return static_cast<float>(
        std::min(next, static_cast<double>(std::numeric_limits<float>::max())));
}

void signal_scope(framework::gui::GuiContext& ui, Rect r, float& scale,
                  const plugin::FrameHistory& history, const dsp::ChainSettings& settings,
                  Heard heard) {
    const float c = ceiling_of(settings);
    const auto t = static_cast<float>(settings.threshold);
    scale = step_scope_scale(scale, history, c);
    const float s = std::max(scale, 1e-6f);

    Painter painter{ui, ImGui::GetWindowDrawList()};
    painter.list->PushClipRect(r.min, r.max, true);
    const Rect p = section_card(painter, r, "Signal", NEUTRAL);
    legend(painter, r);
    if (const std::string_view note = heard_note(heard); !note.empty()) {
        const float title_right = r.min.x + 26.0f + text_size(ui, "Signal", semibold(12.5f)).x;
        anchored_text(painter, ImVec2(title_right + 10.0f, r.min.y + 17.0f), kLeftCenter, note,
                      semibold(11.0f), NEUTRAL);
    }

    const float left = p.min.x, right = p.max.x - 26.0f;
    const float top = p.min.y + 34.0f, bottom = p.max.y - 34.0f;
    const float centre = (top + bottom) * 0.5f, height = bottom - top;
    auto y = [&](float v) { return centre - (v / s) * height * 0.5f; };

    for (const float sign : {1.0f, -1.0f}) {
        const float yt = y(sign * t), yc = y(sign * c);
        painter.list->AddRectFilled(ImVec2(left, std::min(yt, yc)), ImVec2(right, std::max(yt, yc)),
                                    painter.colour(with_alpha(ACCENT, 26)));
        dashed_line(painter, ImVec2(left, yt), ImVec2(right, yt));
        painter.list->AddLine(ImVec2(left, yc), ImVec2(right, yc),
                              painter.colour(with_alpha(ENVELOPE, 150)), 1.0f);
    }
    painter.list->AddLine(ImVec2(left, centre), ImVec2(right, centre), painter.colour(CARD_EDGE),
                          1.0f);
    anchored_text(painter, ImVec2(right + 6.0f, y(c)), kLeftCenter, "C", semibold(11.0f),
                  ENVELOPE_LIGHT);
    if (y(t) - y(c) > 12.0f)
        anchored_text(painter, ImVec2(right + 6.0f, y(t)), kLeftCenter, "T", semibold(11.0f),
                      TEXT_DIM);

    const std::size_t e = window_size(history);
    if (e == 0) {
        anchored_text(painter, ImVec2((left + right) * 0.5f, centre), kCenter, "Waiting for audio",
                      proportional(13.0f), TEXT_FAINT);
        painter.list->PopClipRect();
        return;
    }

    const std::size_t first = history.size() - e;
    const float a = (right - left) / static_cast<float>(kScopeColumns);
    std::array<float, kScopeColumns> xs, upper, lower;
    for (std::size_t k = 0; k < e; ++k)
        xs[k] = right - static_cast<float>(e) * a + (static_cast<float>(k) + 0.5f) * a;
    const float pixels = ImGui::GetIO().DisplayFramebufferScale.x;
    const Columns columns(std::span<const float>(xs.data(), e), left, pixels);
    const std::size_t n = columns.count;
    const std::span<const float> xv(columns.x.data(), n), uv(upper.data(), n), lv(lower.data(), n);
    const std::span<float> up(upper.data(), n), low(lower.data(), n);
    const float fringe = 1.0f / (pixels > 0.0f ? pixels : 1.0f);
    auto clamped = [s](float v) { return std::clamp(v, -s, s); };
    auto frame = [&](std::size_t k) -> const plugin::MeterFrame& { return history[first + k]; };

    // The scale follows the output, so a driven input can reach past it:
    // such columns end in a short bar at the edge, the input clipped there.
    columns.reduce([&](std::size_t k) { return y(clamped(std::max(frame(k).input_max, 0.0f))); },
                   [&](std::size_t k) { return y(clamped(std::min(frame(k).input_min, 0.0f))); },
                   up, low);
    band_mesh(painter, xv, uv, lv, GREY_DARK, fringe);
    const float edge_top = y(s), edge_bottom = y(-s);
    const ImU32 clip = painter.colour(GREY_MID);
    // One bar per run of clipped columns, each reaching halfway to the
    // neighbouring columns.
    auto clip_bars = [&](auto&& clipped_at, float bar_top) {
        for (std::size_t g = 0; g < n;) {
            if (!clipped_at(g)) {
                ++g;
                continue;
            }
            std::size_t end = g;
            while (end + 1 < n && clipped_at(end + 1))
                ++end;
            const float x0 =
                g == 0 ? columns.x[0] - a * 0.5f : (columns.x[g - 1] + columns.x[g]) * 0.5f;
            const float x1 = end + 1 == n ? right : (columns.x[end] + columns.x[end + 1]) * 0.5f;
            painter.list->AddRectFilled(ImVec2(x0, bar_top), ImVec2(x1, bar_top + 3.0f), clip);
            g = end + 1;
        }
    };
    clip_bars([&](std::size_t g) { return upper[g] <= edge_top; }, edge_top);
    clip_bars([&](std::size_t g) { return lower[g] >= edge_bottom; }, edge_bottom - 3.0f);
    columns.reduce([&](std::size_t k) { return y(clamped(std::max(frame(k).output_max, 0.0f))); },
                   [&](std::size_t k) { return y(clamped(std::min(frame(k).output_min, 0.0f))); },
                   up, low);
    band_mesh(painter, xv, uv, lv, NEUTRAL, fringe);

    // A maximum is flagged only above the ceiling and a minimum only below
    // its negative: the lines are the same, and a frame that took no finite
    // sample (its extremes still at the largest floats) draws none.
    const float over = 1.0005f * c;
    const ImU32 red = painter.colour(ENVELOPE);
    const float over_width = std::max(a, 1.5f);
    for (std::size_t k = 0; k < e; ++k) {
        const plugin::MeterFrame& f = frame(k);
        if (f.output_max > over)
            painter.list->AddLine(ImVec2(xs[k], y(c)), ImVec2(xs[k], y(clamped(f.output_max))), red,
                                  over_width);
        if (f.output_min < -over)
            painter.list->AddLine(ImVec2(xs[k], y(-c)), ImVec2(xs[k], y(clamped(f.output_min))),
                                  red, over_width);
    }

    const float strip_top = p.min.y + 2.0f, strip_bottom = p.max.y - 2.0f;
    columns.reduce(
        [&](std::size_t) { return strip_top; },
        [&](std::size_t k) { return strip_top + 28.0f * envelope_depth(frame(k).gain_min); }, up,
        low);
    band_mesh(painter, xv, uv, lv, with_alpha(ENVELOPE, 200), fringe);
    columns.reduce(
        [&](std::size_t k) {
            const plugin::MeterFrame& f = frame(k);
            return strip_bottom -
                   28.0f * stage_depth(f.stage_peak, peak_of(f.output_max, f.output_min));
        },
        [&](std::size_t) { return strip_bottom; }, up, low);
    band_mesh(painter, xv, uv, lv, with_alpha(STAGE, 200), fringe);

    pill_label(painter, ImVec2(left + 2.0f, p.min.y + 5.0f), kLeftTop, "envelope", ENVELOPE_LIGHT);
    pill_label(painter, ImVec2(left + 2.0f, p.max.y - 5.0f), kLeftBottom, "stage", STAGE);
    painter.list->PopClipRect();
}

}  // namespace sorn::editor
