#include "sorn/editor/views/law_view.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <limits>

#include "sorn/framework/gui/draw_cache.h"

#include "sorn/dsp/saturator.h"
#include "sorn/editor/widgets.h"
#include "sorn/plugin/params/choices.h"

namespace sorn::editor {

namespace {

constexpr int kPoints = 161;
constexpr float kHitDistance = 10.0f;
using Curve = std::array<ImVec2, kPoints>;

// Input T − 1.5·w … T + 5·w across, output T − 1.5·w … T + 1.25·w up: the
// curves flatten just under the top while the input runs on past the knee.
struct LawPlot {
    float left, top, right, bottom;
    float x_lo, x_hi, y_lo, y_hi;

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
        const double y = sign * dsp::saturate(cell, sign * static_cast<double>(x));
        out[static_cast<std::size_t>(k)] = plot.at(x, static_cast<float>(y));
    }
}

void stroke(ImDrawList* list, const Curve& curve, std::uint32_t colour, float thickness) {
    for (const ImVec2& p : curve)
        list->PathLineTo(p);
    list->PathStroke(colour, 0, thickness);
}

// The smallest distance from p to the curve's points, NaN distances skipped.
float distance_to(const Curve& curve, ImVec2 p) {
    float best = std::numeric_limits<float>::infinity();
    for (const ImVec2& q : curve) {
        const float d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < best) best = d;
    }
    return best;
}

}  // namespace

std::optional<int> law_view(framework::gui::GuiContext& ui, Rect r,
                            const dsp::ChainSettings& settings, framework::gui::DrawCache* cache) {
    Painter painter{ui, ImGui::GetWindowDrawList()};
    ImDrawList* list = painter.list;
    list->PushClipRect(r.min, r.max, true);

    const float t = static_cast<float>(settings.threshold);
    const float w = static_cast<float>(settings.width);
    const LawPlot plot{r.min.x + 10.0f, r.min.y + 10.0f, r.max.x - 10.0f, r.max.y - 18.0f,
                       t - 1.5f * w,    t + 5.0f * w,    t - 1.5f * w,    t + 1.25f * w};
    const int current = static_cast<int>(settings.law);
    const auto& names = plugin::kSaturationLawNames;
    // The cell is built from the drawn 32-bit threshold and width, widened.
    const double cell_t = t, cell_w = w;

    // The plot senses the pointer and clicks (an item that draws nothing).
    bool clicked = false, hovered = false;
    const ImVec2 plot_size(plot.right - plot.left, plot.bottom - plot.top);
    if (plot_size.x > 0.0f && plot_size.y > 0.0f) {
        ImGui::SetCursorScreenPos(ImVec2(plot.left, plot.top));
        clicked = ImGui::InvisibleButton("##law-view", plot_size);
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
            .add(settings.law)
            .add(settings.asymmetry);
    framework::gui::draw_through(cache, ui, list, [&] {
        list->AddRectFilled(r.min, r.max, painter.colour(BG), 6.0f);
        const float ceiling_y = plot.at(0.0f, t + w).y;
        // The buffer: the room between threshold and ceiling.
        list->AddRectFilled(ImVec2(plot.left, ceiling_y), ImVec2(plot.right, plot.at(0.0f, t).y),
                            painter.colour(with_alpha(ACCENT, 26)));
        dashed_line(painter, plot.at(plot.x_lo, plot.y_lo), plot.at(plot.y_hi, plot.y_hi));
        dashed_line(painter, plot.at(t, plot.y_lo), plot.at(t, t));
        list->AddLine(ImVec2(plot.left, ceiling_y), ImVec2(plot.right, ceiling_y),
                      painter.colour(with_alpha(ENVELOPE, 150)), 1.0f);
        anchored_text(painter, ImVec2(plot.at(t, 0.0f).x + 3.0f, plot.bottom - 6.0f),
                      Anchor{HAlign::left, VAlign::bottom}, "T", semibold(10.5f), TEXT_DIM);
        anchored_text(painter, ImVec2(plot.right - 3.0f, ceiling_y - 7.0f), kRightCenter, "C",
                      semibold(10.5f), with_alpha(ENVELOPE, 200));

        // The other laws first, the current one last: drawn over them, it is
        // never washed out where the curves run together.
        Curve curve;
        const int count = static_cast<int>(names.size());
        for (int n = 0; n < count; ++n) {
            const bool is_current = n == count - 1;
            int i = is_current ? current : n;
            if (!is_current && n >= current) i = n + 1;
            if (i < 0 || i >= count) continue;
            const auto law = static_cast<dsp::Law>(i);
            trace(plot, dsp::SaturatorCell::symmetric(cell_t, cell_w, law), 1.0, curve);
            if (!is_current) {
                stroke(list, curve, painter.colour(with_alpha(TEXT_DIM, 110)), 1.0f);
                continue;
            }
            if (settings.asymmetry > 0.0) {
                Curve negative;
                trace(plot, dsp::SaturatorCell::asymmetric(cell_t, cell_w, law, settings.asymmetry),
                      -1.0, negative);
                const ImVec2 last = negative.back();
                anchored_text(painter, ImVec2(last.x - 2.0f, last.y + 9.0f), kRightCenter,
                              "negative crests", proportional(10.0f), with_alpha(STAGE, 170));
                stroke(list, negative, painter.colour(with_alpha(STAGE, 140)), 1.6f);
            }
            stroke(list, curve, painter.colour(STAGE), 2.2f);
            anchored_text(painter, ImVec2(plot.right, plot.bottom),
                          Anchor{HAlign::right, VAlign::bottom}, names[static_cast<std::size_t>(i)],
                          semibold(11.0f), STAGE);
        }
    });

    std::optional<int> nearest;
    float nearest_distance = std::numeric_limits<float>::infinity();
    if (hovered) {
        Curve curve;
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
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

    if (plot_size.x > 0.0f && plot_size.y > 0.0f)
        focus_ring(Rect{ImVec2(plot.left, plot.top), ImVec2(plot.right, plot.bottom)},
                   ImGui::GetID("##law-view"));
    const bool near = nearest && nearest_distance < kHitDistance;
    if (near && *nearest != current) {
        anchored_text(painter, ImVec2(pointer.x + 8.0f, pointer.y - 8.0f),
                      Anchor{HAlign::left, VAlign::bottom},
                      names[static_cast<std::size_t>(*nearest)], proportional(11.0f), TEXT);
    }
    list->PopClipRect();
    if (clicked && near) return nearest;
    return std::nullopt;
}

}  // namespace sorn::editor
