// The framework's parameter kinds as hosts and editors see them: mappings,
// snapping, modulation kept out of the saved value, texts and the smoother.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sorn/framework/params/bool_param.h"
#include "sorn/framework/params/choice_param.h"
#include "sorn/framework/params/float_param.h"
#include "sorn/framework/params/param_index.h"
#include "sorn/framework/params/text_format.h"

namespace sorn::framework {
namespace {

// Exercises parameter objects directly, with no host or editor in between. A test writes a value
// in plain, normalized, host or text form, or adds modulation, and reads back both the current and
// the unmodulated value. Tables of cases drive the range mapping, snapping and host-copy tests,
// while many single tests share one 0 to 24 dB helper parameter. The smoother tests depend on call
// order: reset, one read that takes up the present value, then the new target. The last tests
// cover number texts and the index that finds parameters by id or object.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct RangeCase {
    FloatRange range;
    float plain;
    float normalized;  // expected, within 1e-6
};

// GoogleTest finds this overload through the argument's namespace and uses it to name a failing
// case, so it has to stay in the same namespace as the struct.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << "plain " << c.plain << " -> " << c.normalized;
}

class FloatRangeMapping : public ::testing::TestWithParam<RangeCase> {};

TEST_P(FloatRangeMapping, maps_both_ways_and_round_trips) {
    const auto& c = GetParam();
    EXPECT_NEAR(c.range.normalize(c.plain), c.normalized, 1e-6);
    // An out-of-range input comes back as the nearer end, not as itself: -40 in a -24 to 0 range
    // normalizes to 0 and returns as -24. The tolerance grows with the width of the range, 0.00024
    // for 24 dB and about 0.04 for 20 to 4000 Hz.
    const float back = c.range.unnormalize(c.range.normalize(c.plain));
    EXPECT_NEAR(back, c.range.clamp(c.plain), 1e-5f * (c.range.max - c.range.min));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FloatRangeMapping,
    ::testing::Values(RangeCase{FloatRange::linear(-24.0f, 0.0f), -24.0f, 0.0f},
                      RangeCase{FloatRange::linear(-24.0f, 0.0f), 0.0f, 1.0f},
                      RangeCase{FloatRange::linear(-24.0f, 0.0f), -1.5f, 0.9375f},
                      RangeCase{FloatRange::linear(-24.0f, 6.0f), -2.0f, 22.0f / 30.0f},
                      // Out of range: clamped before normalizing.
                      RangeCase{FloatRange::linear(-24.0f, 0.0f), -40.0f, 0.0f},
                      RangeCase{FloatRange::linear(-24.0f, 0.0f), 3.0f, 1.0f},
                      // Skewed: ((x - min) / (max - min))^factor.
                      RangeCase{FloatRange::skewed(0.1f, 50.0f, 0.35355338f), 0.1f, 0.0f},
                      RangeCase{FloatRange::skewed(0.1f, 50.0f, 0.35355338f), 50.0f, 1.0f},
                      RangeCase{FloatRange::skewed(0.1f, 50.0f, 0.35355338f), 3.0f,
                                static_cast<float>(std::pow(2.9 / 49.9, 0.35355338))},
                      RangeCase{FloatRange::skewed(20.0f, 4000.0f, 0.25f), 150.0f,
                                static_cast<float>(std::pow(130.0 / 3980.0, 0.25))},
                      RangeCase{FloatRange::skewed(0.5f, 30.0f, 0.5f), 7.875f, 0.5f}));

TEST(FloatRange, normalized_values_outside_zero_to_one_are_clamped) {
    const auto r = FloatRange::skewed(10.0f, 2000.0f, 0.35355338f);
    // The ends are compared exactly, not within a tolerance, although the mapping goes through a
    // power. Later tests count on a parameter at its top or bottom reading back as precisely that
    // limit.
    EXPECT_EQ(r.unnormalize(-0.5f), 10.0f);
    EXPECT_EQ(r.unnormalize(1.5f), 2000.0f);
    EXPECT_EQ(r.unnormalize(0.0f), 10.0f);
    EXPECT_EQ(r.unnormalize(1.0f), 2000.0f);
}

struct SnapCase {
    float plain;
    float step;
    float expected;
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.plain << " step " << c.step;
}

class StepSnapping : public ::testing::TestWithParam<SnapCase> {};

TEST_P(StepSnapping, rounds_to_the_step_halves_away_from_zero_and_clamps) {
    const auto& c = GetParam();
    const auto r = FloatRange::linear(-10.0f, 10.0f);
    // Rounding comes first and the clamp second. For 10 with step 4, 10 / 4 = 2.5 rounds to 3,
    // which gives 12 and is clamped to 10. For 0.125 with step 0.25 the ratio is 0.5, which rounds
    // up to one whole step.
    EXPECT_EQ(r.snap(c.plain, c.step), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepSnapping,
    ::testing::Values(SnapCase{2.5f, 1.0f, 3.0f}, SnapCase{-2.5f, 1.0f, -3.0f},
                      SnapCase{2.49f, 1.0f, 2.0f}, SnapCase{-1.504f, 0.01f, -1.5f},
                      SnapCase{-1.506f, 0.01f, -1.51f}, SnapCase{0.125f, 0.25f, 0.25f},
                      SnapCase{-0.125f, 0.25f, -0.25f},
                      // Snapping can leave the range; the result is clamped back.
                      SnapCase{10.0f, 4.0f, 10.0f}, SnapCase{-10.0f, 4.0f, -10.0f},
                      // No step: continuous.
                      SnapCase{1.2345f, 0.0f, 1.2345f}));

// With this range a normalized value n stands for 24 n dB, the arithmetic behind the numbers in
// the tests below. A smoothing time of 0 gives a parameter that does not ramp.
FloatParam make_db(float smoothing_ms = 0.0f) {
    return FloatParam(FloatParamOptions("drive", "Drive", 0.0f, FloatRange::linear(0.0f, 24.0f))
                          .with_unit(" dB")
                          .with_step(0.01f)
                          .with_smoothing_ms(smoothing_ms));
}

TEST(FloatParam, values_set_from_normalized_are_snapped_to_the_step) {
    auto p = make_db();
    p.set_normalized(0.12345f);  // 2.9628 dB
    EXPECT_EQ(p.plain(), 2.96f);
    EXPECT_EQ(p.unmodulated_plain(), 2.96f);
    // Only the plain value is snapped. The normalized value stays as it was written, so the two
    // differ slightly here: 2.96 / 24 would be 0.12333.
    EXPECT_EQ(p.unmodulated_normalized(), 0.12345f);
    EXPECT_EQ(p.normalized_to_plain(0.12345f), 2.96f);
}

TEST(FloatParam, modulation_moves_the_current_value_but_never_the_saved_one) {
    auto p = make_db();
    p.set_normalized(0.5f);
    // The offset is in normalized units, so 0.25 adds a quarter of the range: 12 dB plus 6 dB
    // reads as 18 dB.
    p.set_modulation(0.25f);
    EXPECT_EQ(p.normalized(), 0.75f);
    EXPECT_EQ(p.plain(), 18.0f);
    EXPECT_EQ(p.unmodulated_normalized(), 0.5f);
    EXPECT_EQ(p.unmodulated_plain(), 12.0f);

    // A new value keeps the offset; the sum is clamped.
    p.set_normalized(0.9f);
    // 0.9 + 0.25 = 1.15 is cut to 1 for the current value only.
    EXPECT_EQ(p.normalized(), 1.0f);
    EXPECT_EQ(p.plain(), 24.0f);
    EXPECT_EQ(p.unmodulated_normalized(), 0.9f);

    // Taking the offset away brings back 0.9, which shows that the clamped sum was not written
    // over the base value.
    p.set_modulation(0.0f);
    EXPECT_EQ(p.normalized(), 0.9f);
    EXPECT_EQ(p.plain(), p.unmodulated_plain());
}

TEST(FloatParam, bad_values_change_nothing) {
    auto p = make_db();
    p.set_plain(6.0f);
    // A NaN compares false with everything, so range checks alone do not reliably catch it. The
    // plain setter reports the refusal through its result; for the two calls after it, the test
    // relies on the values read back, with 6 / 24 = 0.25 as the normalized one.
    EXPECT_FALSE(p.set_plain(kNaN));
    p.set_normalized(kNaN);
    p.set_modulation(kNaN);  // treated as no modulation
    EXPECT_EQ(p.plain(), 6.0f);
    EXPECT_EQ(p.unmodulated_plain(), 6.0f);
    EXPECT_EQ(p.normalized(), 0.25f);
}

TEST(FloatParam, set_plain_clamps_into_the_range) {
    auto p = make_db();
    EXPECT_TRUE(p.set_plain(40.0f));
    EXPECT_EQ(p.plain(), 24.0f);
    EXPECT_EQ(p.unmodulated_normalized(), 1.0f);
    // Infinity counts as an ordinary out-of-range value: it is accepted and clamped to the bottom,
    // unlike NaN, which is refused.
    EXPECT_TRUE(p.set_plain(-std::numeric_limits<float>::infinity()));
    EXPECT_EQ(p.plain(), 0.0f);
}

// Hosts send back their single-precision copy of each normalized value,
// after restoring a state above all. That copy stands for the plain value it
// was read from, even where mapping it back would miss that value.
struct HostCopyCase {
    const char* what;
    FloatRange range;
    float step;
    float plain;
    bool mapping_misses;  // normalized_to_plain(normalized form) != plain
};

void PrintTo(const HostCopyCase& c, std::ostream* os) {
    *os << c.what;
}

class HostCopies : public ::testing::TestWithParam<HostCopyCase> {
protected:
    // As after a state load: the plain value set as saved.
    static std::unique_ptr<FloatParam> make() {
        const auto& c = GetParam();
        auto p = std::make_unique<FloatParam>(
            FloatParamOptions("p", "P", c.range.min, c.range).with_step(c.step));
        // EXPECT is used because a fatal ASSERT returns without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(p->set_plain(c.plain));
        return p;
    }
};

TEST_P(HostCopies, a_value_within_one_float_step_leaves_the_parameter_as_it_is) {
    const auto& c = GetParam();
    const auto p = make();
    const float n = p->unmodulated_normalized();
    // Checks the table itself. In a row marked true the plain value must really be lost by mapping
    // back, or the loop below would pass even if the parameter simply recomputed its plain value.
    EXPECT_EQ(p->normalized_to_plain(n) != c.plain, c.mapping_misses);
    const double at = static_cast<double>(n);
    // The gaps above and below are measured separately because float spacing changes at powers of
    // two: at 1.0 the gap below is half the gap above. The work is in double since a float cannot
    // hold a fraction of its own step.
    const double up = static_cast<double>(std::nextafter(n, 2.0f)) - at;
    const double down = at - static_cast<double>(std::nextafter(n, -1.0f));
    // An offset of 0.99 of a gap would round to the neighbouring float, so the comparison with the
    // held value has to happen in double, before any narrowing. At the ends of the range, offsets
    // pointing outwards are clamped back onto the end.
    for (double offset : {0.0, 0.49 * up, 0.99 * up, -0.49 * down, -0.99 * down}) {
        SCOPED_TRACE(offset);
        p->set_normalized_from_host(at + offset);
        EXPECT_EQ(p->unmodulated_plain(), c.plain);
        EXPECT_EQ(p->plain(), c.plain);
        EXPECT_EQ(p->unmodulated_normalized(), n);
    }
}

TEST_P(HostCopies, one_float_step_or_more_is_a_change) {
    const float n = make()->unmodulated_normalized();
    std::vector<float> changes;
    for (float toward : {-1.0f, 2.0f}) {
        const float next = std::nextafter(n, toward);
        // Values beyond 0 or 1 would be clamped back to the end the parameter already holds and so
        // would be no change. A case at an end therefore tests only the two values on its inner
        // side, the others test four.
        if (next >= 0.0f && next <= 1.0f) {
            changes.push_back(next);
            changes.push_back(std::nextafter(next, toward));
        }
    }
    for (float to : changes) {
        SCOPED_TRACE(to);
        // A fresh parameter for each value, so that each is compared with the saved state and not
        // with the neighbour written just before it.
        const auto p = make();
        p->set_normalized_from_host(static_cast<double>(to));
        EXPECT_EQ(p->unmodulated_normalized(), to);
        // Once the host value counts as a change, the saved plain value is given up and the plain
        // value is derived from the new normalized one.
        EXPECT_EQ(p->unmodulated_plain(), p->normalized_to_plain(to));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, HostCopies,
    ::testing::Values(
        HostCopyCase{"skewed, 600 Hz", FloatRange::skewed(40.0f, 12000.0f, 0.25f), 0.0f, 600.0f,
                     true},
        HostCopyCase{"skewed, 30 ms", FloatRange::skewed(0.0f, 100.0f, 0.35355338f), 0.0f, 30.0f,
                     true},
        HostCopyCase{"skewed, 80 ms", FloatRange::skewed(10.0f, 2000.0f, 0.35355338f), 0.0f, 80.0f,
                     true},
        HostCopyCase{"skewed, bottom end", FloatRange::skewed(0.0f, 100.0f, 0.35355338f), 0.0f,
                     0.0f, false},
        HostCopyCase{"skewed, top end", FloatRange::skewed(40.0f, 12000.0f, 0.25f), 0.0f, 12000.0f,
                     false},
        // A saved value off its step is kept as saved; mapped back it would snap.
        HostCopyCase{"stepped, off the step", FloatRange::linear(0.0f, 24.0f), 0.01f, 7.3149f,
                     true},
        HostCopyCase{"stepped, top end", FloatRange::linear(-24.0f, 0.0f), 0.01f, 0.0f, false},
        HostCopyCase{"stepped, bottom end", FloatRange::linear(-24.0f, 6.0f), 0.01f, -24.0f,
                     false}),
    [](const auto& test) {
        std::string name = test.param.what;
        for (char& ch : name) {
            // GoogleTest allows only letters, digits and underscores in these names and needs them
            // to be unique, so "skewed, 600 Hz" becomes "skewed__600_Hz". The cast is needed
            // because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(FloatParam, host_values_are_clamped_before_they_are_compared) {
    const auto range = FloatRange::skewed(40.0f, 12000.0f, 0.25f);
    FloatParam p(FloatParamOptions("cutoff2", "Cutoff 2", 600.0f, range));
    ASSERT_TRUE(p.set_plain(12000.0f));
    p.set_normalized_from_host(1.25);  // beyond the top, where the value already is
    EXPECT_EQ(p.unmodulated_plain(), 12000.0f);
    p.set_normalized_from_host(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.unmodulated_plain(), 12000.0f);
    p.set_normalized_from_host(-0.25);
    EXPECT_EQ(p.unmodulated_plain(), 40.0f);
    EXPECT_EQ(p.unmodulated_normalized(), 0.0f);
    // Near zero, neighbouring floats are only about 1.4e-45 apart, so -1e-30 is many steps away
    // from the held 0. It counts as the same value only because it is clamped to 0 first.
    p.set_normalized_from_host(-1e-30);
    EXPECT_EQ(p.unmodulated_plain(), 40.0f);
}

// The unit is " dB" with its leading space, so "12dB" keeps its letters and does not parse as a
// number. 1e300 fits a double but not a float, and has to be clamped before it is narrowed.
TEST(FloatParam, default_text_parser_strips_the_unit_with_its_space_only) {
    auto p = make_db();
    const std::array<std::pair<std::string_view, std::optional<float>>, 9> cases{{
        {"12", 12.0f},
        {"  12 dB ", 12.0f},
        {"+3.5", 3.5f},
        {"1.2e1", 12.0f},
        {"-5", 0.0f},  // clamped into the range
        {"1e300", 24.0f},
        {"12dB", std::nullopt},
        {"twelve", std::nullopt},
        {"nan", std::nullopt},
    }};
    for (const auto& [text, plain] : cases) {
        SCOPED_TRACE(text);
        const auto n = p.text_to_normalized(text);
        // Fatal on purpose: past this line both optionals are known to agree, so the result is
        // dereferenced only when it holds a value.
        ASSERT_EQ(n.has_value(), plain.has_value());
        if (plain) {
            EXPECT_EQ(p.normalized_to_plain(*n), *plain);
        }
    }
}

TEST(FloatParam, a_refused_text_changes_nothing) {
    auto p = make_db();
    p.set_plain(3.0f);
    EXPECT_FALSE(p.set_text("loud"));
    EXPECT_EQ(p.plain(), 3.0f);
    EXPECT_TRUE(p.set_text("4 dB"));
    EXPECT_EQ(p.plain(), 4.0f);
}

TEST(LinearSmoother, reaches_the_target_in_exactly_the_ramp_length_in_equal_steps) {
    auto p = make_db(20.0f);
    p.reset_smoother(48000.0f);
    // This read makes the pending reset take effect at 0. Without it the reset would pick up 12 at
    // the next read and there would be no ramp to measure.
    EXPECT_EQ(p.next_smoothed(), 0.0f);
    p.set_plain(12.0f);
    std::vector<float> values;
    values.reserve(961);
    for (int i = 0; i < 961; ++i) {
        values.push_back(p.next_smoothed());
    }
    // 20 ms at 48 kHz is 960 steps of 12 / 960 = 0.0125 dB, so the first value is already 0.0125.
    // The last step is checked apart and exactly: it must land on the target, not on a sum that
    // carries rounding errors.
    for (int i = 0; i < 959; ++i) {
        ASSERT_LT(values[i], 12.0f) << i;
        ASSERT_NEAR(values[i], 12.0 * (i + 1) / 960.0, 1e-5) << i;
    }
    EXPECT_EQ(values[959], 12.0f);
    EXPECT_EQ(values[960], 12.0f);
    EXPECT_TRUE(p.smoother_settled());
}

TEST(LinearSmoother, a_new_target_mid_ramp_starts_from_the_current_value) {
    auto p = make_db(20.0f);
    p.reset_smoother(48000.0f);
    EXPECT_EQ(p.next_smoothed(), 0.0f);
    p.set_plain(12.0f);
    float v = 0.0f;
    for (int i = 0; i < 480; ++i) {
        v = p.next_smoothed();
    }
    EXPECT_NEAR(v, 6.0f, 1e-5);
    p.set_plain(0.0f);
    const float first = p.next_smoothed();
    // Halfway through, 480 steps of 0.0125 have reached 6 dB. The new target starts a full ramp of
    // 960 steps from there, so each step is now 0.00625 dB, and the loop below takes the remaining
    // 959.
    EXPECT_NEAR(first, 6.0f - 6.0f / 960.0f, 1e-5);
    for (int i = 1; i < 960; ++i) {
        v = p.next_smoothed();
    }
    EXPECT_EQ(v, 0.0f);
}

TEST(LinearSmoother, a_reset_jumps_to_the_value_and_an_unknown_rate_does_not_ramp) {
    auto p = make_db(20.0f);
    // No sample rate yet: zero steps, the target at once.
    p.set_plain(12.0f);
    EXPECT_EQ(p.next_smoothed(), 12.0f);

    // A reset takes effect at the next read, with whatever value is current then.
    p.reset_smoother(44100.0f);  // 882 steps from now on
    // Needed to take up the reset at 12, so that the following change to 0 starts a ramp instead
    // of being the value the reset jumps to.
    EXPECT_EQ(p.next_smoothed(), 12.0f);
    p.set_plain(0.0f);
    EXPECT_LT(p.next_smoothed(), 12.0f);
    EXPECT_FALSE(p.smoother_settled());
    // This reset comes in the middle of a ramp: the next read drops the rest of the 882 steps and
    // returns the target.
    p.reset_smoother(44100.0f);
    EXPECT_EQ(p.next_smoothed(), 0.0f);
    EXPECT_TRUE(p.smoother_settled());
}

TEST(LinearSmoother, a_parameter_without_smoother_returns_its_value) {
    auto p = make_db(0.0f);
    p.reset_smoother(48000.0f);
    p.set_plain(7.0f);
    EXPECT_EQ(p.next_smoothed(), 7.0f);
}

TEST(LinearSmoother, resets_and_writes_from_other_threads_reach_the_audio_thread) {
    auto p = make_db(20.0f);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Runs through 0 to 0.99, at most 23.76 dB, while every seventh write also asks for a
            // reset. The reader thus meets ramps and jumps in varying order, and whatever it reads
            // must stay within 0 to 24.
            p.set_normalized(static_cast<float>(i % 100) / 100.0f);
            if (i % 7 == 0) {
                p.reset_smoother(48000.0f);
            }
        }
        p.set_plain(5.0f);
        p.reset_smoother(48000.0f);
        // The release store pairs with the acquire load in the loop below, so a reader that sees
        // the flag also sees the last value and the last reset. Its next read must then be 5 at
        // once, without a ramp.
        done.store(true, std::memory_order_release);
    });
    float v = 0.0f;
    while (!done.load(std::memory_order_acquire)) {
        v = p.next_smoothed();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 24.0f);
    }
    writer.join();
    EXPECT_EQ(p.next_smoothed(), 5.0f);
}

TEST(BoolParam, maps_texts_and_modulation) {
    BoolParam p("bypass", "Bypass", false, {.automatable = true, .bypass = true});
    EXPECT_TRUE(p.flags().bypass);
    EXPECT_EQ(p.step_count(), 1u);
    p.set_normalized(0.51f);
    EXPECT_TRUE(p.value());
    // A switch reads back as 0 or 1, not as the 0.51 written. The threshold is strict: exactly 0.5
    // is still off.
    EXPECT_EQ(p.normalized(), 1.0f);
    p.set_normalized(0.5f);
    EXPECT_FALSE(p.value());

    for (std::string_view on : {"on", "ON", "true", " TRUE "}) {
        EXPECT_EQ(p.text_to_normalized(on), 1.0f) << on;
    }
    // An unknown or empty text is read as off, not refused as the float and choice parameters do.
    for (std::string_view off : {"off", "yes", "1", ""}) {
        EXPECT_EQ(p.text_to_normalized(off), 0.0f) << off;
    }
    EXPECT_EQ(p.normalized_to_text(1.0f, true), "On");
    EXPECT_EQ(p.normalized_to_text(0.0f, true), "Off");

    p.set_value(false);
    p.set_modulation(0.6f);
    EXPECT_TRUE(p.value());
    EXPECT_FALSE(p.unmodulated_value());
    EXPECT_EQ(p.unmodulated_plain(), 0.0f);
}

TEST(ChoiceParam, maps_indices_with_halves_away_from_zero) {
    constexpr std::array<std::string_view, 3> names{"Single", "Series", "Cascade"};
    ChoiceParam p("topology", "Topology", names, 0);
    EXPECT_EQ(p.step_count(), 2u);
    const std::array<std::pair<float, std::uint32_t>, 6> cases{
        {{0.0f, 0}, {0.2499f, 0}, {0.25f, 1}, {0.7499f, 1}, {0.75f, 2}, {1.0f, 2}}};
    // The index is the normalized value times 2, rounded: 0.2499 gives 0.4998 and stays at 0,
    // while 0.25 gives 0.5 and goes up to 1. Reading back gives the position of the chosen index,
    // so 0.7499 returns 0.5.
    for (const auto& [n, index] : cases) {
        p.set_normalized(n);
        EXPECT_EQ(p.index(), index) << n;
        EXPECT_EQ(p.normalized(), static_cast<float>(index) / 2.0f);
    }
    EXPECT_TRUE(p.set_plain(7.0f));
    EXPECT_EQ(p.index(), 2u);
    p.set_index(1);
    // Index 1 of three sits at 0.5, and the offset of 0.5 moves the current value to 1.0, which is
    // index 2. The saved index stays 1.
    p.set_modulation(0.5f);
    EXPECT_EQ(p.index(), 2u);
    EXPECT_EQ(p.unmodulated_index(), 1u);
}

TEST(ChoiceParam, accepts_exact_variant_names_only) {
    constexpr std::array<std::string_view, 2> names{"Peak hold", "Per band"};
    ChoiceParam p("detector", "Detector", names, 0);
    EXPECT_EQ(p.text_to_normalized("Per band"), 1.0f);
    EXPECT_EQ(p.text_to_normalized(" Per band "), 1.0f);
    // Letter case counts here, unlike with the on and off texts, and an index number is no
    // substitute for a name. Only surrounding spaces are dropped.
    EXPECT_EQ(p.text_to_normalized("per band"), std::nullopt);
    EXPECT_EQ(p.text_to_normalized("1"), std::nullopt);
    EXPECT_FALSE(p.set_text("Per Band"));
    EXPECT_EQ(p.index(), 0u);
}

TEST(TextFormat, fixed_precision_never_shows_a_negative_zero) {
    const std::array<std::tuple<double, int, std::string_view>, 8> cases{{
        {-0.0, 2, "0.00"},
        {-0.004, 2, "0.00"},
        {-0.005001, 2, "-0.01"},
        {-1.5, 2, "-1.50"},
        {0.4, 0, "0"},
        {-0.4, 0, "0"},
        {29.96, 1, "30.0"},
        {static_cast<double>(0.35f), 2, "0.35"},
    }};
    // The sign goes only when every shown digit is zero: -0.004 prints as 0.00, but -0.005001
    // rounds to -0.01 and keeps it.
    for (const auto& [value, decimals, text] : cases) {
        EXPECT_EQ(format_fixed(value, decimals), text) << value;
    }
}

TEST(TextFormat, decimal_numbers_must_fill_the_whole_text) {
    EXPECT_EQ(parse_decimal("-3"), -3.0);
    EXPECT_EQ(parse_decimal("+0.5"), 0.5);
    EXPECT_EQ(parse_decimal(".5"), 0.5);
    // Spaces and units must be stripped before this call, since nothing is skipped here. 1e999 is
    // beyond the range of a double and is refused instead of becoming infinity.
    for (std::string_view bad :
         {"", "+", "+-3", "-3 ", " 3", "3dB", "inf", "nan", "1e999", "0x10"}) {
        EXPECT_EQ(parse_decimal(bad), std::nullopt) << bad;
    }
}

// "Aa" and "BB" share a numeric id (65·31 + 97 = 66·31 + 66): the string
// lookup must still find each one exactly, and the numeric one the first listed.
TEST(ParamIndex, finds_each_parameter_by_string_id_numeric_id_and_object) {
    BoolParam aa("Aa", "First", false);
    BoolParam bb("BB", "Second", false);
    BoolParam gain("gain", "Gain", false);
    BoolParam foreign("foreign", "Foreign", false);
    // Guards the premise: if the two ids stopped sharing a number, the checks below would no
    // longer test a collision.
    ASSERT_EQ(param_hash("Aa"), param_hash("BB"));
    const auto entries = entry_table<3>(gain, aa, bb);
    const ParamIndex index(entries);

    EXPECT_EQ(index.find("gain"), 0u);
    EXPECT_EQ(index.find("Aa"), 1u);
    EXPECT_EQ(index.find("BB"), 2u);
    EXPECT_EQ(index.find("Ab"), std::nullopt);
    EXPECT_EQ(index.find(""), std::nullopt);

    EXPECT_EQ(index.find(param_hash("gain")), 0u);
    // Asking with the number of "BB" gives position 1, which is "Aa", the first listed with that
    // number. Only the string or the object reaches position 2.
    EXPECT_EQ(index.find(param_hash("BB")), 1u);
    EXPECT_EQ(index.find(param_hash("foreign")), std::nullopt);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(index.numeric_id(i), param_hash(entries[i].param->id()));
        EXPECT_EQ(index.find(*entries[i].param), i);
    }
    EXPECT_EQ(index.find(foreign), std::nullopt);
}

TEST(ParamIndex, entry_table_takes_each_id_from_its_parameter) {
    FloatParam drive(FloatParamOptions("drive", "Drive", 0.0f, FloatRange::linear(0.0f, 24.0f)));
    constexpr std::array<std::string_view, 2> names{"A", "B"};
    ChoiceParam mode("mode", "Mode", names, 0);
    // Listed in the opposite order to the declarations, so the checks show that positions follow
    // the argument list. The entries point at the parameters themselves, which therefore have to
    // outlive the table.
    const auto entries = entry_table<2>(mode, drive);
    EXPECT_EQ(entries[0].id, "mode");
    EXPECT_EQ(entries[0].param, &mode);
    EXPECT_EQ(entries[1].id, "drive");
    EXPECT_EQ(entries[1].param, &drive);
    EXPECT_TRUE(entries[1].group.empty());
}

}  // namespace
}  // namespace sorn::framework
