/*
 * Plots, over 20 Hz to 20 kHz, what fraction of the excess the residual stage takes off at each
 * frequency. residual_view first traces one to three curves, depending on the topology, then draws
 * the grid, places the labels around curves and grid, and strokes the curves last. ResidualPlot
 * maps frequency and fraction to the screen, and residual_fraction supplies the low-pass response
 * that the curves are built from. The drawing runs in a lambda handed to draw_through, with a key
 * made of its inputs when there is a cache.
 */
#include "sorn/editor/views/residual_view.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "sorn/editor/chain_reads.h"
#include "sorn/editor/views/label_place.h"
#include "sorn/framework/gui/draw_cache.h"

namespace sorn::editor {

namespace {

constexpr float kPi = 3.1415927f;
// ln(20000 / 20), the length of the frequency axis in natural logarithms.
constexpr float kLn1000 = 6.9077554f;
constexpr int kPoints = 201;

struct ResidualPlot {
    float left, top, right, bottom;
    // Logarithmic in f: 2 kHz lies at ln(100) / ln(1000), two thirds of the width. The argument
    // has to be above zero.
    float x_of(float f) const { return left + (right - left) * std::log(f / 20.0f) / kLn1000; }
    float y_of(float v) const { return bottom - v * (bottom - top); }
};

// f_k = 20 · 1000^(k / 200): 201 points, evenly spaced on the log axis.
float frequency(int k) {
    // The middle point, k = 100, is 20 · √1000, about 632 Hz, not the 10 kHz of a linear axis.
    return 20.0f * std::pow(1000.0f, static_cast<float>(k) / static_cast<float>(kPoints - 1));
}

using Curve = std::array<ImVec2, kPoints>;

// Calls value with each frequency in Hz and expects a fraction back, where 0 is the plot's bottom
// and 1 its top.
template <class F>
void trace(const ResidualPlot& plot, F value, Curve& out) {
    for (int k = 0; k < kPoints; ++k) {
        const float f = frequency(k);
        out[static_cast<std::size_t>(k)] = ImVec2(plot.x_of(f), plot.y_of(value(f)));
    }
}

void stroke(ImDrawList* list, const Curve& curve, std::uint32_t colour, float thickness) {
    for (const ImVec2 p : curve)
        list->PathLineTo(p);
    // PathStroke empties the path, so the next curve starts afresh instead of joining on to this
    // one.
    list->PathStroke(colour, 0, thickness);
}

}  // namespace

// Magnitude of a first-order low-pass, 1 / √(1 + k²), with k the ratio of the tangents. At f =
// cutoff k is 1 and the result about 0.707; a 1 kHz cutoff at 48 kHz leaves about 0.446 at 2 kHz.
float residual_fraction(float cutoff, float f, float sample_rate) {
    // fmin: a NaN clamp gives way to the cutoff.
    const float c = std::fmin(cutoff, 0.249f * sample_rate);
    // With c held under a quarter of the sample rate, 11952 Hz at 48 kHz, the divisor stays just
    // below 1 and far from the tangent's pole at half the rate.
    const float k = std::tan(kPi * f / sample_rate) / std::tan(kPi * c / sample_rate);
    return 1.0f / std::sqrt(k * k + 1.0f);
}

void residual_view(framework::gui::GuiContext& ui, Rect r, const dsp::ChainSettings& settings,
                   float fs, framework::gui::DrawCache* cache) {
    Painter painter{ui, ImGui::GetWindowDrawList()};
    ImDrawList* list = painter.list;
    list->PushClipRect(r.min, r.max, true);
    const dsp::ResidualSettings& rs = settings.residual;
    // The key lists the values that the lambda below draws from. An input newly read there belongs
    // here too, or two different pictures would share one key.
    if (cache != nullptr) {
        cache->new_key()
            .add(r.min)
            .add(r.max)
            .add(topology_of(rs))
            .add(rs.cutoff)
            .add(rs.cutoff2)
            .add(fs);
    }
    framework::gui::draw_through(cache, ui, list, [&] {
        list->AddRectFilled(r.min, r.max, painter.colour(BG), 6.0f);
        // The 18 units kept free under the plot hold the frequency labels, centred 9 units below
        // its edge.
        const ResidualPlot plot{r.min.x + 8.0f, r.min.y + 8.0f, r.max.x - 8.0f, r.max.y - 18.0f};
        const std::uint32_t edge = painter.colour(CARD_EDGE);

        // The curves of the topology, in drawing order, with their strokes.
        const auto cutoff = static_cast<float>(rs.cutoff);
        const auto single = [&](float f) { return residual_fraction(cutoff, f, fs); };
        // curves[i] and looks[i] belong together: a case traces into curves[count] first, and the
        // looks line then moves count on. The largest case fills all three places.
        std::array<Curve, 3> curves;
        std::array<std::pair<Color, float>, 3> looks{};
        std::size_t count = 0;
        switch (static_cast<int>(topology_of(rs))) {
            case 0:
                trace(plot, single, curves[count]);
                looks[count++] = {STAGE, 2.0f};
                break;
            case 1:
                // Two passes through the same low-pass take off 1 − (1 − H)².
                trace(plot, single, curves[count]);
                looks[count++] = {with_alpha(STAGE, 110), 1.5f};
                trace(
                    plot,
                    [&](float f) {
                        const float rest = 1.0f - single(f);
                        // At the cutoff, H is 0.707 and rest 0.293, so two passes take off 1 −
                        // 0.086 = 0.914.
                        return 1.0f - rest * rest;
                    },
                    curves[count]);
                looks[count++] = {STAGE, 2.0f};
                break;
            default: {
                // The second slice's cutoff never lies below the first.
                const float c2 = std::fmax(cutoff, static_cast<float>(rs.cutoff2));
                trace(plot, single, curves[count]);
                looks[count++] = {STAGE, 2.0f};
                trace(
                    plot, [&](float f) { return residual_fraction(c2, f, fs); }, curves[count]);
                looks[count++] = {with_alpha(STAGE, 150), 1.5f};
                // The instantaneous top cell takes off all above it at every frequency.
                trace(
                    plot, [](float) { return 1.0f; }, curves[count]);
                looks[count++] = {with_alpha(STAGE, 90), 1.5f};
                break;
            }
        }

        // The labels keep clear of the curves, the grid and each other.
        LabelPlacer labels(r, 0.0f);
        // Obstacles have to be registered before the first label is placed, which is why the
        // curves are traced up here although they are stroked at the end.
        for (std::size_t i = 0; i < count; ++i)
            labels.avoid(curves[i], looks[i].second);
        const FontId font = proportional(9.5f);
        const auto label = [&](std::string_view text, std::initializer_list<LabelSpot> spots) {
            // The text goes to the left-top corner of the returned box, whichever anchor the spot
            // was given with.
            const Rect box = labels.place_text(
                text_size(ui, text, font), std::span<const LabelSpot>(spots.begin(), spots.size()));
            anchored_text(painter, box.min, kLeftTop, text, font, TEXT_FAINT);
        };
        for (const float f : {100.0f, 1000.0f, 10000.0f}) {
            const float x = plot.x_of(f);
            list->AddLine(ImVec2(x, plot.top), ImVec2(x, plot.bottom), edge, 1.0f);
            // Same end points as the line just drawn; the two have to change together, or labels
            // would dodge a line that is elsewhere.
            labels.avoid_line(ImVec2(x, plot.top), ImVec2(x, plot.bottom), 1.0f);
        }
        for (const float v : {0.5f, 1.0f}) {
            const float y = plot.y_of(v);
            list->AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), edge, 1.0f);
            labels.avoid_line(ImVec2(plot.left, y), ImVec2(plot.right, y), 1.0f);
        }
        // A second pass over the same frequencies, because all grid lines must be known before any
        // label looks for room.
        for (const float f : {100.0f, 1000.0f, 10000.0f}) {
            char text[16];
            // 1000 becomes 1k and 10000 becomes 10k, while 100 is printed as it is.
            if (f >= 1000.0f) {
                std::snprintf(text, sizeof text, "%.0fk", static_cast<double>(f / 1000.0f));
            } else {
                std::snprintf(text, sizeof text, "%.0f", static_cast<double>(f));
            }
            label(text, {{ImVec2(plot.x_of(f), plot.bottom + 9.0f), kCenter}});
        }
        for (const float v : {0.5f, 1.0f}) {
            const float y = plot.y_of(v);
            char text[16];
            std::snprintf(text, sizeof text, "%.0f %%", static_cast<double>(100.0f * v));
            // Candidates lie just under and just over the line at both ends, and beside the 1 kHz
            // line. The 100 % line is the plot's top edge, with 8 units of card above it.
            label(text, {{ImVec2(plot.left + 2.0f, y + 1.0f), kLeftTop},
                         {ImVec2(plot.right - 2.0f, y + 1.0f), kRightTop},
                         {ImVec2(plot.left + 2.0f, y - 1.0f), kLeftBottom},
                         {ImVec2(plot.right - 2.0f, y - 1.0f), kRightBottom},
                         {ImVec2(plot.x_of(1000.0f) + 3.0f, y + 1.0f), kLeftTop}});
        }
        label("excess taken off", {{ImVec2(plot.right, plot.top + 2.0f), kRightTop},
                                   {ImVec2(plot.right, plot.bottom - 2.0f), kRightBottom},
                                   {ImVec2(plot.left + 2.0f, plot.bottom - 2.0f), kLeftBottom},
                                   {ImVec2(plot.right, plot.y_of(0.5f) + 2.0f), kRightTop},
                                   {ImVec2(plot.right, plot.y_of(0.5f) - 2.0f), kRightBottom}});

        // Stroked after grid and labels, so the curves lie on top, and a later curve lies over an
        // earlier one.
        for (std::size_t i = 0; i < count; ++i)
            stroke(list, curves[i], painter.colour(looks[i].first), looks[i].second);
    });
    list->PopClipRect();
}

}  // namespace sorn::editor
