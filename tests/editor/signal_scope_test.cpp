// The signal scope: where the window's frames stand, the scale follower, the
// marks, the overs and the reduction strips, from small fixtures of frames.
#include <gtest/gtest.h>

#include <limits>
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

// Draws the scope from pushed frames and finds its shapes again by colour and vertex count. state_
// lives across draws and carries the scale from one frame to the next.
class Scope : public test::LiveViews {
protected:
    // The scale follower steps once per drawn frame, so the number of frames drawn matters to any
    // test that reads the scale after a peak.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] {
                in_region(test::kScopeRegion, "scope",
                          [&] { signal_scope(ui_.ui(), test::kScopeRegion, state_, settings_); });
            });
    }
    float scale() const { return state_.meter_display.scope_scale; }
    // y of amplitude v at scale s.
    static float y(float v, float s) { return kCentre - v / s * kHalf; }

    // Runs of this colour with exactly n vertices: the band meshes.
    std::vector<test::VertexRun> meshes(Color colour, std::size_t n) {
        // A band has two vertices per frame, so n is twice the number of frames pushed: 200 for a
        // hundred, 8 for four.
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
            // Skips runs in other columns, and those that end above the signal area, which starts
            // at y 196.
            if (std::abs(run.box.center().x - x) > 1.5f || run.box.max.y < 190.0f) continue;
            for (const bool above : {true, false}) {
                // The box starts inside out, so the first point sets all its sides; if no point
                // lies in this half it stays that way and is dropped below.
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

TEST_F(Scope, a_hundred_frames_fill_only_the_rightmost_hundred_columns) {
    for (int k = 0; k < 100; ++k)
        push(signal_frame(0.5f, 0.5f, 0.4f));
    draw();
    // A hundred frames at two vertices each.
    const auto input = meshes(GREY_DARK, 200);
    const auto output = meshes(NEUTRAL, 200);
    ASSERT_EQ(input.size(), 1u);
    ASSERT_EQ(output.size(), 1u);
    for (const auto* band : {&input[0], &output[0]}) {
        const auto& p = band->points;
        // Points stand in the middle of their columns: the oldest of the hundred at 610 - 77.70 +
        // 0.39 = 532.69, the newest at 609.61.
        EXPECT_NEAR(p.front().x, kRight - 100 * kColumn + 0.5f * kColumn, 1e-3f);
        EXPECT_NEAR(p.back().x, kRight - 0.5f * kColumn, 1e-3f);
        for (std::size_t k = 0; k < 100; ++k) {
            // Each frame gives a pair at one x, the maximum at the even index and the minimum at
            // the odd one.
            ASSERT_EQ(p[2 * k].x, p[2 * k + 1].x);
            ASSERT_NEAR(p[2 * k + 1].x - p[2 * k].x + kColumn * static_cast<float>(k),
                        kColumn * static_cast<float>(k), 1e-3f);
        }
    }
    // Bands around the zero line at the quiet scale 1.3 × the ceiling.
    EXPECT_NEAR(input[0].points[0].y, y(0.5f, 1.3f), 1e-3f);
    EXPECT_NEAR(input[0].points[1].y, y(-0.5f, 1.3f), 1e-3f);
    EXPECT_NEAR(output[0].points[0].y, y(0.4f, 1.3f), 1e-3f);
}

TEST_F(Scope, the_scale_jumps_up_to_a_peak_and_comes_back_two_percent_a_frame) {
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    // A peak of 0.1 is far below the ceiling of 1, so the scale rests at its lowest value, 1.3 ×
    // the ceiling.
    EXPECT_FLOAT_EQ(scale(), 1.3f);
    // The ceiling lines sit at ±1/1.3 of the half height.
    const auto ceilings = test::vertex_runs(ui_, with_alpha(ENVELOPE, 150));
    ASSERT_EQ(ceilings.size(), 2u);
    // The extra 0.5 is the half point that ImGui's AddLine adds to its end points.
    EXPECT_NEAR(ceilings[0].box.center().y, y(1.0f, 1.3f) + 0.5f, 0.01f);
    EXPECT_NEAR(ceilings[1].box.center().y, y(-1.0f, 1.3f) + 0.5f, 0.01f);

    push(signal_frame(2.0f, 1.0f, 1.0f));  // twice the ceiling
    draw();
    // The peak gets 6 % of headroom, 2.0 × 1.06 = 2.12, and the scale reaches it in a single
    // frame.
    EXPECT_FLOAT_EQ(scale(), 2.12f);
    // Once the peak has scrolled out of the window, 2 % of the way back per frame.
    push(signal_frame(0.1f, 0.1f, 0.1f), 749);
    float expected = 2.12f;
    for (int frame = 0; frame < 5; ++frame) {
        draw();
        // The first step gives 2.12 + (1.3 - 2.12) × 0.02 = 2.1036; the steps shrink as the scale
        // nears 1.3.
        expected += (1.3f - expected) * 0.02f;
        EXPECT_NEAR(scale(), expected, 1e-5f) << frame;
    }
}

TEST_F(Scope, an_infinite_sample_leaves_the_scale_finite_so_it_comes_back) {
    // An infinite scale could never return: the step back would add minus infinity to infinity and
    // give NaN. The sample must be passed over while the finite frame beside it still counts, 3.0
    // × 1.06 = 3.18.
    push(signal_frame(std::numeric_limits<float>::infinity(), 1.0f, 1.0f));
    push(signal_frame(3.0f, 1.0f, 1.0f));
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

TEST_F(Scope, an_over_runs_from_the_ceiling_line_to_the_peak_clamped_to_the_area) {
    plugin::MeterFrame f = signal_frame(1.0f, 1.0f, 1.0f);
    f.output_max = 1.2f;
    f.output_min = -5.0f;  // beyond the scale: drawn to the bottom edge
    push(f);
    draw();
    auto lines = overs_at(kRight - kColumn / 2);
    ASSERT_EQ(lines.size(), 2u);
    // Puts the line above the centre first, since y grows downwards.
    std::sort(lines.begin(), lines.end(),
              [](const test::Shape& a, const test::Shape& b) { return a.min.y < b.min.y; });
    // The scale is still at rest: the output minimum of -5 does not raise it, which is why that
    // line has to be cut off at the edge.
    const float s = 1.3f;
    EXPECT_NEAR(lines[0].min.y, y(1.2f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[0].max.y, y(1.0f, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[1].min.y, y(-1.0f, s) + 0.5f, 1.0f);
    // Amplitude -s is the bottom edge, y 386; unclamped, -5 would land at about 656.
    EXPECT_NEAR(lines[1].max.y, y(-s, s) + 0.5f, 1.0f);
    EXPECT_NEAR(lines[0].width(), 1.5f + 1.0f,
                0.1f);  // 1.5 points, half a point of fringe each side
}

TEST_F(Scope, six_db_of_envelope_reduction_draws_its_strip_fourteen_points_deep) {
    push(signal_frame(1.0f, db(6), 1.0f, db(-6)), 3);
    push(signal_frame(1.0f, 1.0f, 1.0f, 1.0f));
    draw();
    // Four frames at two vertices each make one mesh of 8 per strip.
    const auto envelope = meshes(with_alpha(ENVELOPE, 200), 8);
    const auto stage = meshes(with_alpha(STAGE, 200), 8);
    ASSERT_EQ(envelope.size(), 1u);
    ASSERT_EQ(stage.size(), 1u);
    for (std::size_t k = 0; k < 4; ++k) {
        // Frames run from oldest to newest, so the three reduced ones come first and the last,
        // with no reduction, has no depth.
        const float depth = k < 3 ? 14.0f : 0.0f;
        EXPECT_NEAR(envelope[0].points[2 * k].y, 164.0f, 1e-3f);
        EXPECT_NEAR(envelope[0].points[2 * k + 1].y, 164.0f + depth, 1e-3f) << k;
        // The strips grow towards each other: the envelope's down from 164 and the stage's up from
        // 418, each 2 points inside the content.
        EXPECT_NEAR(stage[0].points[2 * k].y, 418.0f, 1e-3f);
        EXPECT_NEAR(stage[0].points[2 * k + 1].y, 418.0f - depth, 1e-3f) << k;
    }
    const auto t = texts();
    EXPECT_EQ(test::find_texts(t, "envelope").size(), 1u);
    EXPECT_EQ(test::find_texts(t, "stage").size(), 1u);
}

struct MarkCase {
    double width;  // threshold 0.5
    bool t_shown;
};

class ScopeMarks : public Scope, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ScopeMarks, t_is_written_only_with_twelve_points_between_the_marks) {
    settings_.width = GetParam().width;
    const float c = static_cast<float>(settings_.threshold + settings_.width);
    // Starting at the resting scale for this ceiling keeps the follower still, so one draw shows
    // the final spacing. For width 0.1 the ceiling is 0.6 and the scale 0.78, and the marks stand
    // 0.1 / 0.78 × 95 = 12.2 points apart.
    state_.meter_display.scope_scale = 1.3f * c;  // settled
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    const auto t = texts();
    EXPECT_EQ(test::find_texts(t, "C").size(), 1u);
    // When the marks are too close it is T that gives way; C is written in every case.
    EXPECT_EQ(test::find_texts(t, "T").size(), GetParam().t_shown ? 1u : 0u);
}

// 0.1 leaves 12.2 points between the marks, 0.0945 leaves 11.6.
INSTANTIATE_TEST_SUITE_P(Editor, ScopeMarks,
                         ::testing::Values(MarkCase{0.5, true}, MarkCase{0.1, true},
                                           MarkCase{0.0945, false}, MarkCase{0.05, false}));

}  // namespace
}  // namespace sorn::editor
