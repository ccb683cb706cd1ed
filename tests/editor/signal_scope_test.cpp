// The signal scope: where the window's frames stand, the scale follower, the
// marks, the overs and the reduction strips, from small fixtures of frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "live_views_fixture.h"
#include "sorn/editor/views/signal_scope.h"

namespace sorn::editor {
namespace {

using test::db;
using test::signal_frame;

// The region (16, 130)–(648, 430): content (28, 162)–(636, 420), the signal
// area from x 28 to 610 and y 196 to 386 around the centre line 291.
constexpr float kLeft = 28.0f, kRight = 610.0f, kCentre = 291.0f, kHalf = 95.0f;
// The window is 749 frames wide, one column each, 582 / 749 = 0.777 points. Pushing 749 more
// frames therefore scrolls out whatever came before.
constexpr float kColumn = (kRight - kLeft) / 749.0f;

class Scope : public test::LiveViews {
protected:
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] {
                in_region(test::kScopeRegion, "scope", [&] {
                    signal_scope(ui_.ui(), test::kScopeRegion, display_.scope_scale, history_,
                                 settings_);
                });
            });
    }
    float scale() const { return display_.scope_scale; }
    // y of amplitude v at scale s.
    static float y(float v, float s) { return kCentre - v / s * kHalf; }

    // The pixel column (one pixel a point here) of each frame of a window of
    // e frames, and how many columns they make.
    static std::vector<int> pixel_columns(std::size_t e) {
        std::vector<int> columns;
        for (std::size_t k = 0; k < e; ++k) {
            const float x =
                kRight - static_cast<float>(e) * kColumn + (static_cast<float>(k) + 0.5f) * kColumn;
            columns.push_back(static_cast<int>(std::floor(x - kLeft)));
        }
        return columns;
    }
    static std::size_t column_count(std::size_t e) {
        auto c = pixel_columns(e);
        return static_cast<std::size_t>(std::unique(c.begin(), c.end()) - c.begin());
    }
    // Runs of this colour with exactly n vertices: the band meshes.
    std::vector<test::VertexRun> meshes(Color colour, std::size_t n) {
        std::vector<test::VertexRun> found;
        for (auto& run : test::vertex_runs(ui_, colour))
            if (run.points.size() == n) found.push_back(run);
        return found;
    }
    // Red lines standing at x, above and below the centre line (two lines
    // drawn one after the other make one run of vertices), fringes included.
    std::vector<test::Shape> overs_at(float x) {
        std::vector<test::Shape> found;
        for (const auto& run : test::vertex_runs(ui_, ENVELOPE)) {
            if (std::abs(run.box.center().x - x) > 1.5f || run.box.max.y < 190.0f) continue;
            for (const bool above : {true, false}) {
                test::Shape s{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
                for (const ImVec2 p : run.points)
                    if ((p.y < kCentre) == above) {
                        s.min = ImVec2(std::min(s.min.x, p.x), std::min(s.min.y, p.y));
                        s.max = ImVec2(std::max(s.max.x, p.x), std::max(s.max.y, p.y));
                    }
                if (s.max.x >= s.min.x) found.push_back(s);
            }
        }
        return found;
    }
};

TEST_F(Scope, an_empty_history_waits_for_audio_with_card_legend_and_marks) {
    draw();
    const auto t = texts();
    const auto waiting = test::find_texts(t, "Waiting for audio");
    // The text is centred on the signal area, not on the whole card.
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_NEAR(waiting[0].center().x, (kLeft + kRight) / 2, 1.5f);
    EXPECT_NEAR(waiting[0].center().y, kCentre, 2.0f);
    EXPECT_EQ(test::find_texts(t, "Signal").size(), 1u);
    EXPECT_EQ(test::find_texts(t, "C").size(), 1u);
    EXPECT_EQ(test::find_texts(t, "T").size(), 1u);
    // The legend, right to left from x 634, in its order.
    float previous = 1e9f;
    for (const char* name : {"Stage", "Envelope", "Output", "Input"}) {
        const auto found = test::find_texts(t, name);
        ASSERT_EQ(found.size(), 1u) << name;
        // Each name must end to the left of where the previous one began.
        EXPECT_LT(found[0].max.x, previous) << name;
        EXPECT_NEAR(found[0].center().y, 147.0f, 2.0f) << name;
        previous = found[0].min.x;
    }
    EXPECT_NEAR(test::find_texts(t, "Stage")[0].max.x, 634.0f, 1.5f);
    EXPECT_TRUE(meshes(GREY_DARK, 0).empty());
    EXPECT_EQ(test::vertex_runs(ui_, with_alpha(ENVELOPE, 150)).size(), 2u);  // ceilings

    // A single frame is enough to replace the waiting text.
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    EXPECT_TRUE(test::find_texts(texts(), "Waiting for audio").empty());
}

// Four vertices a column (outer and inner edge, top and bottom), one column
// per pixel: 749 frames over 582 pixels would otherwise draw a comb.
TEST_F(Scope, a_hundred_frames_fill_only_the_rightmost_hundred_frames_one_column_a_pixel) {
    for (int k = 0; k < 100; ++k)
        push(signal_frame(0.5f, 0.5f, 0.4f));
    draw();
    const std::size_t n = column_count(100);
    ASSERT_LT(n, 100u);  // frames are narrower than a pixel here
    const auto input = meshes(GREY_DARK, 4 * n);
    const auto output = meshes(NEUTRAL, 4 * n);
    ASSERT_EQ(input.size(), 1u);
    ASSERT_EQ(output.size(), 1u);
    for (const auto* band : {&input[0], &output[0]}) {
        const auto& p = band->points;
        EXPECT_GE(p.front().x, kRight - 100 * kColumn);
        EXPECT_LE(p.back().x, kRight);
        int previous = -1;
        for (std::size_t g = 0; g < n; ++g) {
            for (std::size_t v = 1; v < 4; ++v)
                ASSERT_EQ(p[4 * g + v].x, p[4 * g].x);
            const int pixel = static_cast<int>(std::floor(p[4 * g].x - kLeft));
            EXPECT_GT(pixel, previous) << g;  // never two columns in one pixel
            previous = pixel;
        }
    }
    // Bands around the zero line at the quiet scale 1.3 × the ceiling, their
    // edges fading over one pixel, half of it outside the band.
    const auto& in = input[0].points;
    EXPECT_NEAR(in[0].y, y(0.5f, 1.3f) - 0.5f, 1e-3f);
    EXPECT_NEAR(in[1].y, y(0.5f, 1.3f) + 0.5f, 1e-3f);
    EXPECT_NEAR(in[2].y, y(-0.5f, 1.3f) - 0.5f, 1e-3f);
    EXPECT_NEAR(in[3].y, y(-0.5f, 1.3f) + 0.5f, 1e-3f);
    EXPECT_NEAR(output[0].points[1].y, y(0.4f, 1.3f) + 0.5f, 1e-3f);
}

// A peak one frame wide is not lost between columns: the column holding it
// reaches it.
TEST_F(Scope, a_column_shows_the_extremes_of_all_its_frames) {
    push(signal_frame(0.2f, 0.2f, 0.2f), 400);
    push(signal_frame(0.9f, 0.9f, 0.9f));
    push(signal_frame(0.2f, 0.2f, 0.2f), 348);
    draw();
    const std::size_t n = column_count(749);
    const auto output = meshes(NEUTRAL, 4 * n);
    ASSERT_EQ(output.size(), 1u);
    float highest = 1e9f;
    int peaks = 0;
    for (std::size_t g = 0; g < n; ++g) {
        const float top = output[0].points[4 * g + 1].y;
        highest = std::min(highest, top);
        if (std::abs(top - (y(0.9f, 1.3f) + 0.5f)) < 1e-3f) ++peaks;
    }
    EXPECT_NEAR(highest, y(0.9f, 1.3f) + 0.5f, 1e-3f);
    EXPECT_EQ(peaks, 1);
}

// The scale follows the output: a driven input keeps the output and the
// ceiling readable and stands clipped at the edges, a bar marking each
// clipped column.
TEST_F(Scope, an_input_beyond_the_scale_is_clipped_at_the_edges_with_a_bar) {
    push(signal_frame(8.0f, 1.0f, 0.9f), 20);
    draw();
    EXPECT_FLOAT_EQ(scale(), 1.3f);
    const float top = y(1.3f, 1.3f), bottom = y(-1.3f, 1.3f);
    const ImU32 bar = to_imgui(GREY_MID);
    float left = 1e9f, right = -1e9f;
    int above = 0, below = 0;
    for (const ImDrawVert& v : ui_.vertices()) {
        if (v.col != bar) continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
        const bool at_top = std::abs(v.pos.y - top) < 0.01f || std::abs(v.pos.y - top - 3) < 0.01f;
        const bool at_bottom =
            std::abs(v.pos.y - bottom) < 0.01f || std::abs(v.pos.y - bottom + 3) < 0.01f;
        EXPECT_TRUE(at_top || at_bottom) << v.pos.y;
        above += at_top ? 1 : 0;
        below += at_bottom ? 1 : 0;
    }
    EXPECT_EQ(above, 4);  // one bar along the top, one along the bottom
    EXPECT_EQ(below, 4);
    EXPECT_NEAR(left, kRight - 20 * kColumn, 1.0f);
    EXPECT_NEAR(right, kRight, 0.01f);
    // The output stays readable: its band reaches 0.9 of the ceiling.
    const auto output = meshes(NEUTRAL, 4 * column_count(20));
    ASSERT_EQ(output.size(), 1u);
    EXPECT_NEAR(output[0].points[1].y, y(0.9f, 1.3f) + 0.5f, 1e-3f);

    push(signal_frame(0.5f, 0.5f, 0.5f), 749);
    draw();
    for (const ImDrawVert& v : ui_.vertices())
        EXPECT_NE(v.col, bar);
}

TEST_F(Scope, the_scale_jumps_up_to_a_peak_and_comes_back_two_percent_a_frame) {
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    EXPECT_FLOAT_EQ(scale(), 1.3f);
    // The ceiling lines sit at ±1/1.3 of the half height.
    const auto ceilings = test::vertex_runs(ui_, with_alpha(ENVELOPE, 150));
    ASSERT_EQ(ceilings.size(), 2u);
    EXPECT_NEAR(ceilings[0].box.center().y, y(1.0f, 1.3f) + 0.5f, 0.01f);
    EXPECT_NEAR(ceilings[1].box.center().y, y(-1.0f, 1.3f) + 0.5f, 0.01f);

    push(signal_frame(4.0f, 2.0f, 2.0f));  // an output of twice the ceiling
    draw();
    EXPECT_FLOAT_EQ(scale(), 2.12f);
    // Once the peak has scrolled out of the window, 2 % of the way back per frame.
    push(signal_frame(0.1f, 0.1f, 0.1f), 749);
    float expected = 2.12f;
    for (int frame = 0; frame < 5; ++frame) {
        draw();
        expected += (1.3f - expected) * 0.02f;
        EXPECT_NEAR(scale(), expected, 1e-5f) << frame;
    }
}

TEST_F(Scope, an_infinite_sample_leaves_the_scale_finite_so_it_comes_back) {
    push(signal_frame(1.0f, 1.0f, std::numeric_limits<float>::infinity()));
    push(signal_frame(3.0f, 1.0f, 3.0f));
    draw();
    EXPECT_FLOAT_EQ(scale(), 3.18f);  // the finite peak sets it
    push(signal_frame(0.1f, 0.1f, 0.1f), 749);
    draw();
    EXPECT_LT(scale(), 3.18f);
}

struct OverCase {
    float maximum, minimum;  // output extremes, in ceilings
    // One line for each side that goes over, so 0 to 2.
    int lines;
};

void PrintTo(const OverCase& c, std::ostream* os) {
    *os << "output " << c.minimum << " to " << c.maximum << " ceilings: " << c.lines << " lines";
}

class ScopeOvers : public Scope, public ::testing::WithParamInterface<OverCase> {};

// The limit is 1.0005 × the ceiling, which is 1 here. The cases at 1.0004 and 1.0006 stand just
// either side of it, for the maximum and the minimum separately.
TEST_P(ScopeOvers, output_peaks_beyond_the_ceiling_by_more_than_five_hundredths_percent_are_red) {
    plugin::MeterFrame f = signal_frame(1.0f, 1.0f, 1.0f);
    f.output_max = GetParam().maximum;
    f.output_min = GetParam().minimum;
    push(f);
    draw();
    // The only frame pushed is the newest, so its lines stand in the middle of the rightmost
    // column.
    EXPECT_EQ(overs_at(kRight - kColumn / 2).size(), static_cast<std::size_t>(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Editor, ScopeOvers,
                         ::testing::Values(OverCase{1.0004f, -0.5f, 0}, OverCase{1.0006f, -0.5f, 1},
                                           OverCase{0.5f, -1.0006f, 1}, OverCase{0.5f, -1.0004f, 0},
                                           OverCase{1.2f, -1.2f, 2}));

TEST_F(Scope, an_over_runs_from_the_ceiling_line_to_the_peak) {
    plugin::MeterFrame f = signal_frame(1.0f, 1.0f, 1.0f);
    f.output_max = 1.2f;
    f.output_min = -5.0f;  // the scale follows it
    push(f);
    draw();
    auto lines = overs_at(kRight - kColumn / 2);
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end(),
              [](const test::Shape& a, const test::Shape& b) { return a.min.y < b.min.y; });
    const float s = 1.06f * 5.0f;
    EXPECT_NEAR(lines[0].min.y, y(1.2f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[0].max.y, y(1.0f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[1].min.y, y(-1.0f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[1].max.y, y(-5.0f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[0].width(), 1.5f + 1.0f,
                0.1f);  // 1.5 points, half a point of fringe each side
}

TEST_F(Scope, six_db_of_envelope_reduction_draws_its_strip_fourteen_points_deep) {
    push(signal_frame(1.0f, db(6), 1.0f, db(-6)), 3);
    push(signal_frame(1.0f, 1.0f, 1.0f, 1.0f), 3);
    draw();
    const auto columns = pixel_columns(6);
    const std::size_t n = column_count(6);
    const auto envelope = meshes(with_alpha(ENVELOPE, 200), 4 * n);
    const auto stage = meshes(with_alpha(STAGE, 200), 4 * n);
    ASSERT_EQ(envelope.size(), 1u);
    ASSERT_EQ(stage.size(), 1u);
    // A column holding a reducing frame is as deep as that frame.
    std::size_t g = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        if (k > 0 && columns[k] == columns[k - 1]) continue;
        std::size_t last = k;
        while (last + 1 < 6 && columns[last + 1] == columns[k])
            ++last;
        const float depth = k < 3 ? 14.0f : 0.0f;
        // Inner vertices: the band's edges moved half a pixel inward.
        EXPECT_NEAR(envelope[0].points[4 * g + 1].y, std::min(164.5f, 164.0f + depth / 2), 1e-3f);
        EXPECT_NEAR(envelope[0].points[4 * g + 2].y,
                    std::max(164.0f + depth - 0.5f, 164.0f + depth / 2), 1e-3f)
            << k;
        EXPECT_NEAR(stage[0].points[4 * g + 2].y, std::max(417.5f, 418.0f - depth / 2), 1e-3f);
        EXPECT_NEAR(stage[0].points[4 * g + 1].y,
                    std::min(418.0f - depth + 0.5f, 418.0f - depth / 2), 1e-3f)
            << k;
        ++g;
    }
    EXPECT_EQ(g, n);
    const auto t = texts();
    EXPECT_EQ(test::find_texts(t, "envelope").size(), 1u);
    EXPECT_EQ(test::find_texts(t, "stage").size(), 1u);
}

struct MarkCase {
    double width;  // threshold 0.5
    bool t_shown;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << "width " << c.width << (c.t_shown ? ", T shown" : ", no T");
}

class ScopeMarks : public Scope, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ScopeMarks, t_is_written_only_with_twelve_points_between_the_marks) {
    settings_.width = GetParam().width;
    const float c = static_cast<float>(settings_.threshold + settings_.width);
    display_.scope_scale = 1.3f * c;  // settled
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    const auto t = texts();
    EXPECT_EQ(test::find_texts(t, "C").size(), 1u);
    EXPECT_EQ(test::find_texts(t, "T").size(), GetParam().t_shown ? 1u : 0u);
}

// 0.1 leaves 12.2 points between the marks, 0.0945 leaves 11.6.
INSTANTIATE_TEST_SUITE_P(Editor, ScopeMarks,
                         ::testing::Values(MarkCase{0.5, true}, MarkCase{0.1, true},
                                           MarkCase{0.0945, false}, MarkCase{0.05, false}));

}  // namespace
}  // namespace sorn::editor
