// Over the settings that move them, the labels of the transfer, law, detector
// and residual views keep clear of the curves and lines drawn there and of
// each other, and stay inside their view. Checked from the draw lists alone:
// texts are read back from their glyphs, curves and lines from the vertices
// of their colours.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor_harness.h"
#include "frame_readback.h"
#include "recording_setter.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/state.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

using Triangle = std::array<ImVec2, 3>;

// Separating axes: the box's two and the triangle's three edge normals.
bool triangle_meets(const Triangle& t, const Rect& box) {
    // In order round the box, though the test needs only the four points: a convex shape projects
    // to the span of its corners.
    const ImVec2 corners[4] = {box.min, ImVec2(box.max.x, box.min.y), box.max,
                               ImVec2(box.min.x, box.max.y)};
    // Projects both shapes on the axis and compares the two spans. The axis need not have unit
    // length, as both spans scale alike. Spans that merely touch count as separated, so a stroke
    // running along the edge of a label does not meet it.
    const auto separated = [&](ImVec2 axis) {
        float t_lo = 1e30f, t_hi = -1e30f, b_lo = 1e30f, b_hi = -1e30f;
        for (const ImVec2 p : t) {
            const float d = p.x * axis.x + p.y * axis.y;
            t_lo = std::min(t_lo, d);
            t_hi = std::max(t_hi, d);
        }
        for (const ImVec2 p : corners) {
            const float d = p.x * axis.x + p.y * axis.y;
            b_lo = std::min(b_lo, d);
            b_hi = std::max(b_hi, d);
        }
        return t_hi <= b_lo || b_hi <= t_lo;
    };
    // The box's own axes come first, as they settle the many triangles that lie far from the
    // label.
    if (separated(ImVec2(1, 0)) || separated(ImVec2(0, 1))) return false;
    for (int i = 0; i < 3; ++i) {
        const ImVec2 a = t[static_cast<std::size_t>(i)],
                     b = t[static_cast<std::size_t>((i + 1) % 3)];
        // The edge (dx, dy) turned by a right angle to (dy, −dx). Two equal corners give a zero
        // axis, on which all spans are 0 and touch, so a triangle without area never meets a box.
        if (separated(ImVec2(b.y - a.y, a.x - b.x))) return false;
    }
    // Both shapes are convex, so with no separating axis among these five they must overlap.
    return true;
}

bool overlap(const Rect& a, const Rect& b) {
    // Strict comparisons: boxes that share just an edge do not overlap, in keeping with
    // triangle_meets.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// What the draw lists hold inside one view: its texts, and the triangles
// painted wholly in one of the given colours (glyphs left out, and the
// transparent fringes of anti-aliased shapes).
struct ViewDrawing {
    // Both lists hold screen positions, the same space as the bounds they were filtered by.
    std::vector<test::DrawnText> texts;
    std::vector<Triangle> strokes;
};

ViewDrawing read_view(test::OffscreenUi& ui, const Rect& bounds,
                      std::initializer_list<Color> stroke_colours) {
    // Reads the lists of the frame drawn last, so a change of settings needs a draw() before it
    // shows here.
    ViewDrawing d;
    // Chosen by the centre and not by the whole box, so a label that sticks out of its view is
    // still collected and can be reported by expect_clear.
    for (const auto& t : test::drawn_texts(ui))
        if (bounds.contains(t.center())) d.texts.push_back(t);
    // Text can have the same colour as a curve. Its vertices are told apart by their texture
    // coordinates, which match the corners of a glyph in the font atlas exactly; those of strokes
    // do not.
    std::set<std::pair<float, float>> glyph_uvs;
    {
        // ImGui::GetIO works on the current context, so this one is made current for as long as
        // the fonts are read.
        framework::gui::ContextScope scope(ui.ui().imgui());
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& g : font->Glyphs)
                if (g.Visible)
                    for (const auto& uv : {std::pair{g.U0, g.V0}, std::pair{g.U1, g.V0},
                                           std::pair{g.U1, g.V1}, std::pair{g.U0, g.V1}})
                        glyph_uvs.insert(uv);
    }
    // Colours are compared with their alpha, so each alpha a view draws with has to be listed by
    // its caller. This also drops the anti-aliased fringes, whose outer vertices have alpha 0.
    std::set<ImU32> solids;
    for (const Color c : stroke_colours)
        solids.insert(to_imgui(c));
    const auto& lists = ui.draw_lists();
    const auto& indices = ui.draw_indices();
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const auto& verts = lists[l];
        // Three indices make a triangle. The bound is written as i + 2 so that an empty list is
        // skipped without an unsigned subtraction wrapping round.
        for (std::size_t i = 0; i + 2 < indices[l].size(); i += 3) {
            Triangle t;
            bool take = true;
            ImU32 colour = 0;
            for (std::size_t k = 0; k < 3 && take; ++k) {
                const ImDrawVert& v = verts[indices[l][i + k]];
                // All three corners must have one and the same listed colour, not be a glyph's,
                // and lie in the view. A triangle that crosses the edge of the view is left out
                // whole. The first corner has none before it to match.
                take = solids.count(v.col) != 0 && (k == 0 || v.col == colour) &&
                       glyph_uvs.count({v.uv.x, v.uv.y}) == 0 && bounds.contains(v.pos);
                colour = v.col;
                t[k] = v.pos;
            }
            // t is complete only if no corner was turned down, because the loop stops at the first
            // that is.
            if (take) d.strokes.push_back(t);
        }
    }
    return d;
}

// Every label clear of every stroke and of every other label, inside bounds.
void expect_clear(const ViewDrawing& d, const Rect& bounds, const std::string& where) {
    // Glyph quads carry a pixel of padding round the ink, and a 1-point line
    // is drawn as a quad a pixel wider each side with its edges faded.
    const auto ink = [](const test::DrawnText& t) {
        // Takes one point off each side, so a glyph box of 20 × 12 is tested as 18 × 10.
        return Rect{ImVec2(t.min.x + 1.0f, t.min.y + 1.0f), ImVec2(t.max.x - 1.0f, t.max.y - 1.0f)};
    };
    for (std::size_t i = 0; i < d.texts.size(); ++i) {
        const auto& t = d.texts[i];
        const Rect box = ink(t);
        // Uses the full box with its padding, not the ink, which makes staying inside the view the
        // stricter check.
        EXPECT_TRUE(t.min.x >= bounds.min.x && t.max.x <= bounds.max.x && t.min.y >= bounds.min.y &&
                    t.max.y <= bounds.max.y)
            << where << ": \"" << t.text << "\" leaves its view";
        for (const Triangle& s : d.strokes) {
            if (triangle_meets(s, box)) {
                ADD_FAILURE() << where << ": \"" << t.text << "\" at (" << t.min.x << ", "
                              << t.min.y << ")–(" << t.max.x << ", " << t.max.y
                              << ") meets a stroke at (" << s[0].x << ", " << s[0].y << ")";
                // A curve consists of many triangles; one report for each label is enough to find
                // the place.
                break;
            }
        }
        // Starts after i, so each pair is tested once and no label against itself.
        for (std::size_t j = i + 1; j < d.texts.size(); ++j)
            EXPECT_FALSE(overlap(box, ink(d.texts[j])))
                << where << ": \"" << t.text << "\" meets \"" << d.texts[j].text << "\"";
    }
}

class LabelSweep : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    // Draws the whole layout, not a single view, so the labels are placed as in the real window.
    // The views are picked out of the result by their regions.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] { draw_main_layout(ui_.ui(), *params_, setter_, state_, 48000.0f); });
    }
    // The assertion leaves just this helper, not the test that called it. The sweep stops all the
    // same, at its HasFailure() check after the next drawing.
    void set(framework::Param& p, const char* text) { ASSERT_TRUE(p.set_text(text)) << text; }
    // All parameters and not just those being swept, so that a failure message is enough to set up
    // the same picture again.
    std::string describe() const {
        std::string s;
        for (const auto& e : params_->entries())
            s += std::string(e.id) + "=" + e.param->text(true) + " ";
        return s;
    }

    // Above setter_ and state_, which are both built from it.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    test::RecordingSetter setter_{*params_};
    EditorState state_{params_, nullptr, UpdateHooks{}};
    test::OffscreenUi ui_{1120, 720};
    // Worked out from the same 1120 × 720 as the window above. If the two sizes differed, the
    // views would be looked for in the wrong places.
    LayoutRegions regions_ = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
};

TEST_F(LabelSweep, transfer_and_law_labels_stay_clear_over_buffer_threshold_law_and_asymmetry) {
    // A few frames for fonts and layout to settle; after that, each combination needs one frame.
    draw(3);
    const char* buffers[] = {"0.1", "0.3", "1", "3", "6"};
    const char* thresholds[] = {"-24", "-12", "-1.5", "0"};
    const char* laws[] = {"Tanh", "Soft knee", "Firm knee", "Smooth"};
    const char* asymmetries[] = {"0", "40", "100"};
    // The input marker at rest, at the knee and beyond the plot.
    const float inputs[] = {0.0f, 1.0f, 3.0f};
    // 2 modes × 5 buffers × 4 thresholds × 4 laws × 3 asymmetries × 3 inputs make 1440 frames.
    for (const char* mode : {"Saturator", "Residual"})
        for (const char* buffer : buffers)
            for (const char* threshold : thresholds)
                for (const char* law : laws)
                    for (const char* asymmetry : asymmetries)
                        for (const float input : inputs) {
                            set(params_->mode, mode);
                            set(params_->buffer, buffer);
                            set(params_->threshold, threshold);
                            set(params_->law, law);
                            set(params_->asymmetry, asymmetry);
                            // Emptied for each step, or the marker of the step before would still
                            // be drawn. An input of 0 leaves it empty, which is the marker at
                            // rest.
                            state_.history.clear();
                            if (input > 0.0f) {
                                // The level at threshold plus buffer, turned from dB into an
                                // amplitude: −12 and 6 give −6 dB, about 0.501. The inputs are
                                // multiples of it, so 1 sits at the knee whatever the settings.
                                const auto c = static_cast<float>(std::pow(
                                    10.0, (std::stod(threshold) + std::stod(buffer)) / 20));
                                plugin::MeterFrame f;
                                f.input_max = input * c;
                                f.input_min = -input * c;
                                f.stage_peak = 0.8f * input * c;
                                // The output follows the input up to c and stays there: an input
                                // of 3 gives 3c going in and c coming out.
                                f.output_max = std::min(input, 1.0f) * c;
                                f.output_min = -f.output_max;
                                state_.history.push_back(f);
                            }
                            draw();
                            const std::string where = describe();
                            const Rect& transfer = regions_.transfer;
                            // The list names the colours of the curves and lines in this view. A
                            // stroke drawn in a colour that is not listed goes unchecked, so a new
                            // one has to be added here.
                            expect_clear(
                                read_view(ui_, transfer,
                                          {STAGE, with_alpha(STAGE, 90), with_alpha(STAGE, 140),
                                           MUTED, with_alpha(ENVELOPE, 150), TEXT_DIM, ENVELOPE}),
                                transfer, "transfer " + where);
                            // The law view is part of the Saturator card, so its region is read in
                            // that mode alone.
                            if (std::string_view(mode) == "Saturator") {
                                const Rect& law_rect = regions_.law_view;
                                expect_clear(read_view(ui_, law_rect,
                                                       {with_alpha(TEXT_DIM, 110), STAGE,
                                                        with_alpha(STAGE, 140), MUTED,
                                                        with_alpha(ENVELOPE, 150)}),
                                             law_rect, "law " + where);
                            }
                            // expect_clear records failures without stopping. Leaving at the first
                            // bad combination keeps one misplaced label from being reported
                            // hundreds of times.
                            if (HasFailure()) return;
                        }
}

TEST_F(LabelSweep, detector_labels_stay_clear_over_both_detectors_and_every_time_extreme) {
    draw(3);
    // Both detectors with the low, a middle and the high value of four times: 2 × 3 × 3 × 3 × 3 =
    // 162 frames.
    for (const char* detector : {"Peak hold", "Per band"})
        for (const char* attack : {"0.1", "3", "50"})
            for (const char* hold : {"0", "30", "100"})
                for (const char* release : {"10", "150", "2000"})
                    for (const char* periods : {"0.5", "3", "30"}) {
                        set(params_->detector, detector);
                        set(params_->attack, attack);
                        set(params_->hold, hold);
                        set(params_->release, release);
                        set(params_->periods, periods);
                        // The marks move with these settings and the labels with them, so the
                        // lists must be drawn anew before they are read.
                        draw();
                        const Rect& view = regions_.detector_view;
                        expect_clear(read_view(ui_, view, {ENVELOPE, BLUSH, CARD_EDGE, MUTED}),
                                     view, "detector " + describe());
                        if (HasFailure()) return;
                    }
}

TEST_F(LabelSweep, residual_labels_stay_clear_over_every_topology_and_cutoff_extreme) {
    set(params_->mode, "Residual");
    // Drawn after the mode is set, so the residual view is already in place when the sweep begins.
    draw(3);
    // The cutoffs are combined freely, 36 frames in all, including those where the first lies far
    // above the second, such as 4000 with 40.
    for (const char* topology : {"Single", "Series", "Cascade"})
        for (const char* cutoff : {"20", "150", "1000", "4000"})
            for (const char* cutoff2 : {"40", "600", "12000"}) {
                set(params_->topology, topology);
                set(params_->cutoff1, cutoff);
                set(params_->cutoff2, cutoff2);
                draw();
                const Rect& view = regions_.residual_view;
                // STAGE appears with three further alphas, each listed by itself because read_view
                // compares colours exactly.
                expect_clear(read_view(ui_, view,
                                       {STAGE, with_alpha(STAGE, 110), with_alpha(STAGE, 150),
                                        with_alpha(STAGE, 90), CARD_EDGE}),
                             view, "residual " + describe());
                if (HasFailure()) return;
            }
}

}  // namespace
}  // namespace sorn::editor
