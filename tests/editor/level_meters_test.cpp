// The level meters: bar heights on their scales, the fall rates, the peak
// marks' hold and the latched numbers, from small fixtures of meter frames.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ostream>
#include <string>

#include "live_views_fixture.h"
#include "sorn/editor/views/level_meters.h"

namespace sorn::editor {
namespace {

using test::db;
using test::signal_frame;

// The region (972, 130)–(1104, 430): columns 29 wide from x 980, slots from
// 0.28 to 0.72 of a column, from y 158 down to 402.
constexpr float kTop = 158.0f, kBottom = 402.0f, kSlotHeight = kBottom - kTop;
float slot_left(int i) {
    return 980.0f + 29.0f * static_cast<float>(i) + 0.28f * 29.0f;
}
float slot_centre(int i) {
    return 980.0f + 29.0f * static_cast<float>(i) + 0.5f * 29.0f;
}
constexpr std::array<Color, 4> kBarColours{Color{0x7e, 0x7e, 0x7e}, ENVELOPE, STAGE, NEUTRAL};

class Meters : public test::LiveViews {
protected:
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] {
                in_region(test::kMetersRegion, "meters",
                          [&] { level_meters(ui_.ui(), test::kMetersRegion, display_, history_); });
            });
    }
    // The number drawn under meter i.
    std::string number(int i) {
        for (const test::DrawnText& t : texts())
            if (std::abs(t.center().x - slot_centre(i)) < 6.0f &&
                std::abs(t.center().y - 416.0f) < 5.0f)
                return t.text;
        return "(none)";
    }
    const MeterDisplayState& display() const { return display_; }
};

struct FillCase {
    const char* what;
    plugin::MeterFrame frame;
    int meter;
    float fraction;  // of the slot, from the bottom for IN and OUT, from the top otherwise
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.what;
}

class MeterFill : public Meters, public ::testing::WithParamInterface<FillCase> {};

TEST_P(MeterFill, the_bar_fills_its_share_of_the_slot) {
    const FillCase& c = GetParam();
    SCOPED_TRACE(c.what);
    push(c.frame);
    draw();
    const auto runs = test::vertex_runs(ui_, kBarColours[static_cast<std::size_t>(c.meter)]);
    if (c.fraction == 0.0f) {
        EXPECT_TRUE(runs.empty());
        return;
    }
    ASSERT_EQ(runs.size(), 1u);
    const test::Shape& bar = runs[0].box;
    EXPECT_NEAR(bar.min.x, slot_left(c.meter), 0.01f);
    EXPECT_NEAR(bar.width(), 0.44f * 29.0f, 0.01f);
    EXPECT_NEAR(bar.height(), c.fraction * kSlotHeight, 0.01f);
    if (c.meter == kMeterIn || c.meter == kMeterOut)
        EXPECT_NEAR(bar.max.y, kBottom, 0.01f);
    else
        EXPECT_NEAR(bar.min.y, kTop, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, MeterFill,
    ::testing::Values(
        FillCase{"sine at 0 dBFS", signal_frame(1, 1, 1), kMeterIn, 36.0f / 42.0f},
        FillCase{"+6 dBFS fills", signal_frame(db(6), db(6), db(6)), kMeterIn, 1.0f},
        FillCase{"+12 dBFS still fills", signal_frame(db(12), 1, 1), kMeterIn, 1.0f},
        FillCase{"-36 dBFS leaves empty", signal_frame(db(-36), 1, 1), kMeterIn, 0.0f},
        FillCase{"9 dB of envelope reduction", signal_frame(1, 1, 1, db(-9)), kMeterEnv, 0.5f},
        FillCase{"18 dB fills", signal_frame(1, 1, 1, db(-18)), kMeterEnv, 1.0f},
        FillCase{"30 dB fills", signal_frame(1, 1, 1, db(-30)), kMeterEnv, 1.0f},
        FillCase{"9 dB taken by the stage", signal_frame(1, db(9), 1), kMeterStg, 0.5f},
        FillCase{"a stage input under 1e-6 reads no reduction", signal_frame(1, 9e-7f, 1e-9f),
                 kMeterStg, 0.0f},
        FillCase{"the output after its gain", signal_frame(1, 1, 1, 1, db(-6)), kMeterOut,
                 30.0f / 42.0f}));

struct FallCase {
    int meter;
    plugin::MeterFrame loud, quiet;
    float from, to;  // readings in dB
    double dt;       // as the toolkit reports it
    float step;      // expected fall per frame
};

void PrintTo(const FallCase& c, std::ostream* os) {
    *os << "meter " << c.meter << " from " << c.from << " to " << c.to << " dB, dt " << c.dt
        << " s, " << c.step << " dB a frame";
}

class MeterFall : public Meters, public ::testing::WithParamInterface<FallCase> {};

TEST_P(MeterFall, bars_rise_at_once_and_fall_at_their_rate_with_dt_capped) {
    const FallCase& c = GetParam();
    const auto m = static_cast<std::size_t>(c.meter);
    ui_.set_frame_time(c.dt);
    push(c.loud);
    draw();
    EXPECT_NEAR(display().bar[m], c.from, 1e-4f);
    push(c.quiet);
    float expected = c.from;
    int frames = 0;
    while (expected > c.to) {
        draw();
        ++frames;
        expected = std::max(c.from - c.step * static_cast<float>(frames), c.to);
        ASSERT_NEAR(display().bar[m], expected, 1e-3f) << "frame " << frames;
    }
    EXPECT_EQ(frames, static_cast<int>(std::ceil((c.from - c.to) / c.step - 1e-3f)));
    draw(3);
    EXPECT_NEAR(display().bar[m], c.to, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Editor, MeterFall,
                         ::testing::Values(
                             // 20 dB down at 20 dB/s: one second.
                             FallCase{kMeterIn, signal_frame(1, 1, 1),
                                      signal_frame(0.1f, 0.1f, 0.1f), 0.0f, -20.0f, 0.05, 1.0f},
                             // Frames 0.2 s apart count as 0.1 s: at most 2 dB a frame.
                             FallCase{kMeterIn, signal_frame(1, 1, 1),
                                      signal_frame(0.1f, 0.1f, 0.1f), 0.0f, -20.0f, 0.2, 2.0f},
                             FallCase{kMeterOut, signal_frame(1, 1, 1), signal_frame(1, 1, 0.1f),
                                      0.0f, -20.0f, 0.05, 1.0f},
                             // Reductions fall at 15 dB/s.
                             FallCase{kMeterEnv, signal_frame(1, 1, 1, db(-12)),
                                      signal_frame(1, 1, 1), 12.0f, 0.0f, 0.05, 0.75f},
                             FallCase{kMeterStg, signal_frame(1, db(6), 1), signal_frame(1, 1, 1),
                                      6.0f, 0.0f, 0.2, 1.5f}));

TEST_F(Meters, a_peak_mark_holds_for_one_and_a_half_seconds_then_jumps_down_to_the_reading) {
    ui_.set_frame_time(0.0625);
    push(signal_frame(1, 1, 1));
    draw();
    push(signal_frame(db(-30), db(-30), db(-30)));
    // The mark of 0 dBFS, 36/42 up the IN slot, above the falling bar.
    const int mark_y = static_cast<int>(kBottom - 36.0f / 42.0f * kSlotHeight + 0.5f);
    int held = 0;
    for (; held < 40 && display().peak[kMeterIn] == 0.0f; ++held) {
        draw();
        if (display().peak[kMeterIn] == 0.0f) {
            EXPECT_GT(ui_.pixel(994, mark_y)[0], 180) << held;
        }
    }
    // Held while 1.5 s passed (24 frames of 1/16 s, and the one that found
    // the timer at exactly 1.5); the next frame jumps.
    EXPECT_EQ(held, 26);
    EXPECT_NEAR(display().peak[kMeterIn], -30.0f, 1e-4f);
    EXPECT_EQ(ui_.pixel(994, mark_y), test::rgb(BG));
    // A new loud frame sets the mark at once.
    push(signal_frame(db(-3), 1, 1));
    draw();
    EXPECT_NEAR(display().peak[kMeterIn], -3.0f, 1e-4f);
}

TEST_F(Meters, a_bar_hit_by_an_infinite_sample_still_falls) {
    ui_.set_frame_time(0.1);
    push(signal_frame(std::numeric_limits<float>::infinity(), 1, 1));
    draw();
    const float top = display().bar[kMeterIn];
    EXPECT_TRUE(std::isfinite(top));
    push(signal_frame(0.1f, 0.1f, 0.1f));
    draw();
    EXPECT_NEAR(display().bar[kMeterIn], top - 2.0f, 1e-3f);
}

TEST_F(Meters, numbers_start_at_minus_infinity_and_zero_and_latch_each_half_second) {
    draw();
    EXPECT_EQ(number(kMeterIn), "-∞");
    EXPECT_EQ(number(kMeterEnv), "0.0");
    EXPECT_EQ(number(kMeterStg), "0.0");
    EXPECT_EQ(number(kMeterOut), "-∞");

    // The rest of the first window in frames of 1/16 s: the largest reading
    // wins, shown once the window is whole.
    ui_.set_frame_time(0.0625);
    for (const float in : {-20.0f, -6.04f, -30.0f, -30.0f, -8.0f, -30.0f, -30.0f, -30.0f}) {
        EXPECT_EQ(number(kMeterIn), "-∞");
        push(signal_frame(db(in), db(0.04f), 1, db(-3.5f), db(-12.34f)));
        draw();
    }
    EXPECT_EQ(number(kMeterIn), "-6.0");
    EXPECT_EQ(number(kMeterEnv), "−3.5");
    EXPECT_EQ(number(kMeterStg), "0.0");  // 0.04 dB is under 0.05
    EXPECT_EQ(number(kMeterOut), "-12.3");

    // Silence shows -∞ from the next boundary on, not before.
    push(signal_frame(0, 0, 0));
    draw(7);
    EXPECT_EQ(number(kMeterIn), "-6.0");
    draw();
    EXPECT_EQ(number(kMeterIn), "-∞");
    EXPECT_EQ(number(kMeterOut), "-∞");
    EXPECT_EQ(number(kMeterEnv), "0.0");
}

TEST_F(Meters, the_numbers_read_the_latch_with_their_own_minus_signs) {
    struct Case {
        int meter;
        float latched;
        const char* text;
    };
    for (const Case& c : {Case{kMeterEnv, 3.5f, "−3.5"}, Case{kMeterStg, 0.049f, "0.0"},
                          Case{kMeterStg, 0.05f, "−0.1"}, Case{kMeterEnv, -2.0f, "0.0"},
                          Case{kMeterIn, -99.0f, "-99.0"}, Case{kMeterIn, -99.01f, "-∞"},
                          Case{kMeterOut, 0.04f, "0.0"}, Case{kMeterOut, -0.04f, "0.0"},
                          Case{kMeterEnv, -0.0f, "0.0"}})
        EXPECT_STREQ(meter_number(c.meter, c.latched).data(), c.text)
            << c.meter << " " << c.latched;
}

}  // namespace
}  // namespace sorn::editor
