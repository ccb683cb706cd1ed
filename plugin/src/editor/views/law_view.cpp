/*
 * Plots the saturation laws around the threshold and the ceiling, and lets the user pick a law by
 * clicking near its curve. law_view first submits an invisible button for the pointer, then draws
 * everything that depends on the settings through the optional cache, and last handles the hover.
 * The hover part traces its own curves, so it does not rely on the drawing callback having run.
 * Both parts share the same plot mapping, which keeps hit-testing in line with what is on screen.
 */
#include "sorn/editor/views/law_view.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "sorn/framework/gui/draw_cache.h"

#include "sorn/dsp/saturator.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/views/label_place.h"
#include "sorn/editor/widgets.h"
#include "sorn/plugin/params/choices.h"

namespace sorn::editor {

namespace {

// 161 points make 160 equal steps. With an input range of 6.5·w, one step is about 0.04·w.
constexpr int kPoints = 161;
// In pixels, measured from the pointer to the nearest traced point.
constexpr float kHitDistance = 10.0f;
using Curve = std::array<ImVec2, kPoints>;

// Input T − 1.5·w … T + 5·w across, output T − 1.5·w … T + 1.25·w up: the
// curves flatten just under the top while the input runs on past the knee.
struct LawPlot {
    // The first four are screen edges in pixels, the second four the signal range shown between
    // them.
    float left, top, right, bottom;
    float x_lo, x_hi, y_lo, y_hi;

    // Screen y grows downwards, so the output is measured up from the bottom. With T = 0.8 and w =
    // 0.2 the input runs from 0.5 to 1.8: T lies 1.5 / 6.5 = 23% across, and the ceiling at 1.0
    // lies 2.5 / 2.75 = 91% up. The divisions need a width above zero.
    ImVec2 at(float x, float y) const {
        return ImVec2(left + (x - x_lo) / (x_hi - x_lo) * (right - left),
                      bottom - (y - y_lo) / (y_hi - y_lo) * (bottom - top));
    }
    float input(int k) const {
        return x_lo + static_cast<float>(k) * (x_hi - x_lo) / static_cast<float>(kPoints - 1);
    }
};

// y_k = sign · saturate(sign · x_k): sign −1 gives the curve negative crests
// follow, turned into the same quadrant.
void trace(const LawPlot& plot, const dsp::SaturatorCell& cell, double sign, Curve& out) {
    for (int k = 0; k < kPoints; ++k) {
        const float x = plot.input(k);
        // For sign -1 and x = 1 the cell is asked about -1; an answer of -0.9 is plotted as 0.9.
        const double y = sign * dsp::saturate(cell, sign * static_cast<double>(x));
        out[static_cast<std::size_t>(k)] = plot.at(x, static_cast<float>(y));
    }
}

// PathStroke draws the collected points as an open line and clears the path, ready for the next
// curve.
void stroke(ImDrawList* list, const Curve& curve, std::uint32_t colour, float thickness) {
    for (const ImVec2& p : curve)
        list->PathLineTo(p);
    list->PathStroke(colour, 0, thickness);
}

// The smallest distance from p to the curve's points, NaN distances skipped.
float distance_to(const Curve& curve, ImVec2 p) {
    // Infinity stays if no point gives a usable distance, and that can never count as a hit.
    // Distances go to points, not segments: on a plot 480 px wide the points lie 3 px apart
    // across, little against the hit distance.
    float best = std::numeric_limits<float>::infinity();
    for (const ImVec2& q : curve) {
        const float d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < best) best = d;
    }
    return best;
}

}  // namespace

// Returns the index of the law clicked in this frame, otherwise nothing. The settings are not
// changed here; acting on the result is up to the caller.
std::optional<int> law_view(framework::gui::GuiContext& ui, Rect r,
                            const dsp::ChainSettings& settings, framework::gui::DrawCache* cache) {
    Painter painter{ui, ImGui::GetWindowDrawList()};
    ImDrawList* list = painter.list;
    // Must be matched by the PopClipRect near the end, so no return may be added in between.
    list->PushClipRect(r.min, r.max, true);

    const float t = static_cast<float>(settings.threshold);
    const float w = static_cast<float>(settings.width);
    const LawPlot plot{r.min.x + 10.0f, r.min.y + 10.0f, r.max.x - 10.0f, r.max.y - 18.0f,
                       t - 1.5f * w,    t + 5.0f * w,    t - 1.5f * w,    t + 1.25f * w};
    // May lie outside the list of names; it is checked before it is used as an index.
    const int current = static_cast<int>(law_of(settings));
    const auto& names = plugin::kSaturationLawNames;
    // The cell is built from the drawn 32-bit threshold and width, widened.
    const double cell_t = t, cell_w = w;

    // The plot senses the pointer and clicks (an item that draws nothing).
    bool clicked = false, hovered = false;
    // ImGui asserts on an invisible button of zero size, so a rectangle too small for the margins
    // gets no button and senses nothing.
    const ImVec2 plot_size(plot.right - plot.left, plot.bottom - plot.top);
    if (plot_size.x > 0.0f && plot_size.y > 0.0f) {
        ImGui::SetCursorScreenPos(ImVec2(plot.left, plot.top));
        clicked = ImGui::InvisibleButton("##law-view", plot_size);
        // Refers to the last submitted item, so it has to follow the button directly.
        hovered = ImGui::IsItemHovered();
    }
    const ImVec2 pointer = ImGui::GetIO().MousePos;

    // All but the hover label follows from the rectangle and these settings.
    if (cache != nullptr)
        cache->new_key()
            .add(r.min)
            .add(r.max)
            .add(t)
            .add(w)
            .add(law_of(settings))
            .add(settings.asymmetry);
    // Whatever new value this callback reads must also go into the key above, or a cached drawing
    // could go stale. Results needed later must not be produced here either.
    framework::gui::draw_through(cache, ui, list, [&] {
        list->AddRectFilled(r.min, r.max, painter.colour(BG), 6.0f);
        // Just the y of this point is used, so the 0 passed as input has no effect.
        const float ceiling_y = plot.at(0.0f, t + w).y;
        // The buffer: the room between threshold and ceiling.
        list->AddRectFilled(ImVec2(plot.left, ceiling_y), ImVec2(plot.right, plot.at(0.0f, t).y),
                            painter.colour(with_alpha(ACCENT, 26)));
        const ImVec2 identity_from = plot.at(plot.x_lo, plot.y_lo);
        // Stops at the input where output equals the top of the plot; further right the identity
        // would leave the plot.
        const ImVec2 identity_to = plot.at(plot.y_hi, plot.y_hi);
        // The threshold line rises from the bottom to the point (T, T), where it meets the
        // identity.
        const ImVec2 threshold_from = plot.at(t, plot.y_lo), threshold_to = plot.at(t, t);
        dashed_line(painter, identity_from, identity_to);
        dashed_line(painter, threshold_from, threshold_to);
        list->AddLine(ImVec2(plot.left, ceiling_y), ImVec2(plot.right, ceiling_y),
                      painter.colour(with_alpha(ENVELOPE, 150)), 1.0f);

        // Every curve first, so that the labels can keep clear of them; the
        // other laws are drawn first, the current one last: drawn over them,
        // it is never washed out where the curves run together.
        const int count = static_cast<int>(names.size());
        // Room for four laws: a longer list of names needs larger arrays, here and in the hover
        // part.
        std::array<Curve, 4> curves;
        for (int i = 0; i < count; ++i)
            trace(plot, dsp::SaturatorCell::symmetric(cell_t, cell_w, static_cast<dsp::Law>(i)),
                  1.0, curves[static_cast<std::size_t>(i)]);
        const bool lit = current >= 0 && current < count;
        // The curve for negative crests is traced, avoided, labelled and drawn on this one
        // condition, as without asymmetry there is no separate curve to show.
        const bool crests = lit && settings.asymmetry > 0.0;
        Curve negative;
        if (crests)
            trace(plot,
                  dsp::SaturatorCell::asymmetric(cell_t, cell_w, static_cast<dsp::Law>(current),
                                                 settings.asymmetry),
                  -1.0, negative);

        // The placer points into curves and negative, which live until the end of this callback.
        LabelPlacer labels(r, 0.0f);
        // The thicknesses match those of the strokes drawn below; change them together.
        for (int i = 0; i < count; ++i)
            labels.avoid(curves[static_cast<std::size_t>(i)], i == current ? 2.2f : 1.0f);
        if (crests) labels.avoid(negative, 1.6f);
        labels.avoid_line(identity_from, identity_to, 1.0f);
        labels.avoid_line(threshold_from, threshold_to, 1.0f);
        labels.avoid_line(ImVec2(plot.left, ceiling_y), ImVec2(plot.right, ceiling_y), 1.0f);
        // Tries the spots in the order given. The box returned is already resolved from its
        // anchor, so the text is drawn from its top left corner. Labels placed first have first
        // choice.
        const auto label = [&](std::string_view text, FontId font, Color colour,
                               std::initializer_list<LabelSpot> spots) {
            const Rect box = labels.place_text(
                text_size(ui, text, font), std::span<const LabelSpot>(spots.begin(), spots.size()));
            anchored_text(painter, box.min, kLeftTop, text, font, colour);
        };
        const float tx = plot.at(t, 0.0f).x;
        // Right of the threshold line if possible, then left, then lower down.
        label("T", semibold(10.5f), TEXT_DIM,
              {{ImVec2(tx + 3.0f, plot.bottom - 6.0f), kLeftBottom},
               {ImVec2(tx - 3.0f, plot.bottom - 6.0f), kRightBottom},
               {ImVec2(tx + 3.0f, plot.bottom + 1.0f), kLeftBottom}});
        label("C", semibold(10.5f), ENVELOPE_LIGHT,
              {{ImVec2(plot.right - 3.0f, ceiling_y - 7.0f), kRightCenter},
               {ImVec2(plot.left + 3.0f, ceiling_y - 7.0f), kLeftCenter},
               {ImVec2(plot.right + 7.0f, ceiling_y), kRightCenter}});
        if (lit) {
            // Meaningful only with crests, when the curve has been traced; the label hangs on its
            // right-hand end.
            const ImVec2 end_point = negative.back();
            if (crests)
                label("negative crests", proportional(10.0f), with_alpha(STAGE, 170),
                      {{ImVec2(end_point.x - 2.0f, end_point.y + 9.0f), kRightCenter},
                       {ImVec2(end_point.x - 2.0f, end_point.y + 18.0f), kRightCenter},
                       {ImVec2(end_point.x - 2.0f, end_point.y - 9.0f), kRightCenter},
                       {ImVec2(end_point.x - 2.0f, end_point.y + 27.0f), kRightCenter}});
            // Starts in the lower right corner, away from the curves that flatten near the top.
            // The last spot, 16 px below the plot, still fits the 18 px bottom margin.
            label(names[static_cast<std::size_t>(current)], semibold(11.0f), STAGE,
                  {{ImVec2(plot.right, plot.bottom), kRightBottom},
                   {ImVec2(plot.right, plot.bottom - 14.0f), kRightBottom},
                   {ImVec2(plot.right, plot.bottom + 16.0f), kRightBottom}});
        }

        for (int n = 0; n < count; ++n)
            if (n != current)
                stroke(list, curves[static_cast<std::size_t>(n)],
                       painter.colour(with_alpha(TEXT_DIM, 110)), 1.0f);
        if (lit) {
            // Drawn before the current law, so that where both run together the main curve stays
            // on top.
            if (crests) stroke(list, negative, painter.colour(with_alpha(STAGE, 140)), 1.6f);
            stroke(list, curves[static_cast<std::size_t>(current)], painter.colour(STAGE), 2.2f);
        }
    });

    std::optional<int> nearest;
    float nearest_distance = std::numeric_limits<float>::infinity();
    std::array<Curve, 4> curves;
    // The curves are traced again just while the pointer is over the plot; otherwise nearest stays
    // empty and the untraced arrays are not used.
    if (hovered) {
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            Curve& curve = curves[static_cast<std::size_t>(i)];
            trace(plot, dsp::SaturatorCell::symmetric(cell_t, cell_w, static_cast<dsp::Law>(i)),
                  1.0, curve);
            const float d = distance_to(curve, pointer);
            // On a tie the earlier law stays.
            if (!nearest || d < nearest_distance) {
                nearest = i;
                nearest_distance = d;
            }
        }
    }

    // Same condition as for the button, and the same label, so the ring belongs to that item.
    if (plot_size.x > 0.0f && plot_size.y > 0.0f)
        focus_ring(Rect{ImVec2(plot.left, plot.top), ImVec2(plot.right, plot.bottom)},
                   ImGui::GetID("##law-view"));
    const bool near = nearest && nearest_distance < kHitDistance;
    // The current law gets no hover label, as its name is already in the plot.
    if (near && *nearest != current) {
        // Beside the pointer, in the first corner around it clear of the curves.
        LabelPlacer labels(r, 0.0f);
        // Each curve is given the thickness of the current one, which errs on the wide side for
        // the thin ones.
        for (const Curve& curve : curves)
            labels.avoid(curve, 2.2f);
        const std::string_view name = names[static_cast<std::size_t>(*nearest)];
        const FontId font = proportional(11.0f);
        const LabelSpot spots[] = {{ImVec2(pointer.x + 8.0f, pointer.y - 8.0f), kLeftBottom},
                                   {ImVec2(pointer.x + 8.0f, pointer.y + 8.0f), kLeftTop},
                                   {ImVec2(pointer.x - 8.0f, pointer.y - 8.0f), kRightBottom},
                                   {ImVec2(pointer.x - 8.0f, pointer.y + 8.0f), kRightTop}};
        const Rect box = labels.place_text(text_size(ui, name, font), spots);
        anchored_text(painter, box.min, kLeftTop, name, font, TEXT);
    }
    list->PopClipRect();
    // Clicking near the current law returns its index as well, so the caller may receive the law
    // already set. A click farther off returns nothing.
    if (clicked && near) return nearest;
    return std::nullopt;
}

}  // namespace sorn::editor
