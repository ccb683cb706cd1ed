// Sorn's parameters as hosts and users see them: the table of ids, names,
// defaults and flags; value texts; typed texts; and the settings the chain
// is built from.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/framework/log/log_capture.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {
namespace {

using framework::Param;
using framework::ParamKind;

// Compares freshly built parameter sets with expected values written out in tables. Rows name a
// parameter by its string id; the tests look it up, format or parse a text, and compare the
// wording or the plain value. The row order of the first table is compared too, so adding, moving
// or renaming a parameter means changing it. The builder tests at the end write plain values,
// switches and indices, then check the chain settings derived from them against the same
// conversions done in double precision.
struct Declared {
    std::string_view id;
    std::string_view name;
    ParamKind kind;
    // Empty for the two cutoffs although their texts end in Hz: there the formatter writes Hz or
    // kHz as part of the number, so it stays even when the unit is left off.
    std::string_view unit;
    // One less than the number of positions for choices and switches, so 3 for the four laws.
    // Float parameters report 0 even when they snap to a step, as drive does with 0.01.
    std::uint32_t step_count;
    std::string_view default_text;  // with the unit
};

// The compatibility contract with saved projects: order, ids, names, kinds.
const std::vector<Declared> kDeclared{
    {"mode", "Mode", ParamKind::Choice, "", 1, "Saturator"},
    {"drive", "Drive", ParamKind::Float, " dB", 0, "0.00 dB"},
    {"threshold", "Threshold", ParamKind::Float, " dB", 0, "-1.50 dB"},
    {"buffer", "Buffer", ParamKind::Float, " dB", 0, "1.00 dB"},
    {"law", "Law", ParamKind::Choice, "", 3, "Tanh"},
    {"asymmetry", "Asymmetry", ParamKind::Float, " %", 0, "0 %"},
    {"output", "Output", ParamKind::Float, " dB", 0, "-2.00 dB"},
    {"out_follow", "Follow buffer", ParamKind::Bool, "", 1, "Off"},
    {"env_on", "Envelope", ParamKind::Bool, "", 1, "On"},
    {"detector", "Detector", ParamKind::Choice, "", 1, "Peak hold"},
    {"attack", "Attack", ParamKind::Float, " ms", 0, "3.00 ms"},
    {"release", "Release", ParamKind::Float, " ms", 0, "150 ms"},
    {"hold", "Hold", ParamKind::Float, " ms", 0, "30.0 ms"},
    {"periods", "Periods", ParamKind::Float, "", 0, "3.0"},
    {"topology", "Topology", ParamKind::Choice, "", 2, "Single"},
    {"cutoff1", "Cutoff", ParamKind::Float, "", 0, "150.0 Hz"},
    {"cutoff2", "Cutoff 2", ParamKind::Float, "", 0, "600.0 Hz"},
    {"step", "Step", ParamKind::Float, " dB", 0, "3.00 dB"},
    {"listen", "Listen", ParamKind::Choice, "", 1, "Output"},
    {"bypass", "Bypass", ParamKind::Bool, "", 1, "Off"},
};

TEST(ParameterSet, declares_the_twenty_parameters_in_their_fixed_order) {
    ParameterSet params;
    const auto entries = params.entries();
    // Fatal, because the loop indexes both tables with the same counter.
    ASSERT_EQ(entries.size(), kDeclared.size());
    std::set<std::uint32_t> hashes;
    for (std::size_t i = 0; i < kDeclared.size(); ++i) {
        const auto& want = kDeclared[i];
        const auto& entry = entries[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(entry.id, want.id);
        EXPECT_TRUE(entry.group.empty());
        const Param& p = *entry.param;
        EXPECT_EQ(p.name(), want.name);
        EXPECT_EQ(p.kind(), want.kind);
        EXPECT_EQ(p.unit(), want.unit);
        EXPECT_EQ(p.step_count(), want.step_count);
        EXPECT_EQ(p.text(true), want.default_text);
        // The default is formatted twice, from the held value and through its 32-bit normalized
        // form. The small error of a skewed mapping must not show in the text: cutoff2 has to read
        // 600.0 Hz both ways.
        EXPECT_EQ(p.normalized_to_text(p.default_normalized(), true), want.default_text);
        EXPECT_EQ(p.normalized(), p.default_normalized());
        EXPECT_TRUE(p.flags().automatable);
        EXPECT_EQ(p.flags().bypass, want.id == "bypass");
        EXPECT_EQ(params.find(want.id), entry.param);
        hashes.insert(framework::param_hash(want.id));
    }
    // The set drops duplicates, so two ids with the same numeric id would leave it smaller than
    // the table.
    EXPECT_EQ(hashes.size(), kDeclared.size()) << "numeric ids must not collide";
    // "Drive" is the display name; the lookup takes only the id, with its exact letter case.
    EXPECT_EQ(params.find("Drive"), nullptr);
}

TEST(ParameterSet, ranges_defaults_and_skews_are_as_declared) {
    ParameterSet p;
    struct Range {
        const framework::FloatParam* param;
        // A factor of 1 is linear. Below 1 the low end gets more of the 0 to 1 travel: with 0.25,
        // cutoff1 at 150 Hz sits at (130 / 3980)^0.25, about 0.425, and not at 0.033. A step of 0
        // means continuous.
        float min, max, factor, step, default_value;
    };
    const std::vector<Range> ranges{
        {&p.drive, 0.0f, 24.0f, 1.0f, 0.01f, 0.0f},
        {&p.threshold, -24.0f, 0.0f, 1.0f, 0.01f, -1.5f},
        {&p.buffer, 0.1f, 6.0f, 1.0f, 0.01f, 1.0f},
        {&p.asymmetry, 0.0f, 100.0f, 1.0f, 1.0f, 0.0f},
        {&p.output, -24.0f, 6.0f, 1.0f, 0.01f, -2.0f},
        {&p.attack, 0.1f, 50.0f, 0.35355338f, 0.0f, 3.0f},
        {&p.release, 10.0f, 2000.0f, 0.35355338f, 0.0f, 150.0f},
        {&p.hold, 0.0f, 100.0f, 0.35355338f, 0.0f, 30.0f},
        {&p.periods, 0.5f, 30.0f, 0.5f, 0.0f, 3.0f},
        {&p.cutoff1, 20.0f, 4000.0f, 0.25f, 0.0f, 150.0f},
        {&p.cutoff2, 40.0f, 12000.0f, 0.25f, 0.0f, 600.0f},
        {&p.step, 0.5f, 9.0f, 1.0f, 0.01f, 3.0f},
    };
    // The nearest 32-bit float to 2^-1.5.
    EXPECT_EQ(0.35355338f, static_cast<float>(std::pow(2.0, -1.5)));
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.param->name());
        EXPECT_EQ(r.param->range().min, r.min);
        EXPECT_EQ(r.param->range().max, r.max);
        EXPECT_EQ(r.param->range().factor, r.factor);
        EXPECT_EQ(r.param->step(), r.step);
        EXPECT_EQ(r.param->default_plain(), r.default_value);
        // Stepped values survive the trip through the host's 0..1 exactly.
        if (r.step > 0.0f) {
            EXPECT_EQ(r.param->normalized_to_plain(r.param->default_normalized()), r.default_value);
        } else {
            // Without a grid to round to, the trip through a 32-bit value leaves a small error,
            // allowed here in proportion to the default: 0.06 Hz for 600 Hz. A continuous
            // parameter with a default of 0 would leave no tolerance at all.
            EXPECT_NEAR(r.param->normalized_to_plain(r.param->default_normalized()),
                        r.default_value, 1e-4f * r.default_value);
        }
    }
    EXPECT_FALSE(p.out_follow.default_value());
    EXPECT_TRUE(p.env_on.default_value());
    EXPECT_FALSE(p.bypass.default_value());
}

struct TextCase {
    std::string_view id;
    float plain;
    std::string_view text;  // with the unit
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.id << " " << c.plain << " \"" << c.text << "\"";
}

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, formats_the_plain_value) {
    const auto& c = GetParam();
    ParameterSet params;
    // The lookup gives null for an unknown id, so each id in the table below must be one that the
    // set declares.
    const Param& p = *params.find(c.id);
    EXPECT_EQ(p.plain_to_text(c.plain, true), c.text);
}

// Times use two decimals below 10, one below 100 and none from there on. Since 9.999 is still
// below 10 it prints as 10.00, while 10 itself prints as 10.0. The cutoffs behave differently at
// their limit: 999.4 stays in Hz but 999.6 already reads 1.0 kHz, so the change of unit comes a
// little before 1000.
INSTANTIATE_TEST_SUITE_P(
    Formats, ValueText,
    ::testing::Values(
        TextCase{"threshold", 0.0f, "0.00 dB"}, TextCase{"threshold", -0.0f, "0.00 dB"},
        TextCase{"threshold", -0.004f, "0.00 dB"}, TextCase{"output", 6.0f, "6.00 dB"},
        TextCase{"drive", 12.345f, "12.35 dB"}, TextCase{"asymmetry", 37.0f, "37 %"},
        TextCase{"hold", 0.0f, "0.0 ms"}, TextCase{"periods", 29.96f, "30.0"},
        // Precision is chosen from the value before rounding.
        TextCase{"attack", 9.999f, "10.00 ms"}, TextCase{"attack", 10.0f, "10.0 ms"},
        TextCase{"attack", 50.0f, "50.0 ms"}, TextCase{"release", 99.99f, "100.0 ms"},
        TextCase{"release", 100.0f, "100 ms"}, TextCase{"release", 2000.0f, "2000 ms"},
        TextCase{"attack", 0.1f, "0.10 ms"}, TextCase{"cutoff1", 999.4f, "999.4 Hz"},
        TextCase{"cutoff1", 999.6f, "1.0 kHz"}, TextCase{"cutoff1", 20.0f, "20.0 Hz"},
        TextCase{"cutoff2", 1500.0f, "1.5 kHz"}, TextCase{"cutoff2", 12000.0f, "12.0 kHz"},
        TextCase{"mode", 1.0f, "Residual"}, TextCase{"law", 2.0f, "Firm knee"},
        TextCase{"law", 3.0f, "Smooth"}, TextCase{"detector", 1.0f, "Per band"},
        TextCase{"topology", 2.0f, "Cascade"}, TextCase{"listen", 1.0f, "Removed"},
        TextCase{"bypass", 1.0f, "On"}, TextCase{"env_on", 0.0f, "Off"}));

TEST(ValueText, the_unit_is_left_off_on_request_and_negative_zero_never_shows) {
    ParameterSet params;
    EXPECT_EQ(params.threshold.plain_to_text(-1.5f, false), "-1.50");
    EXPECT_EQ(params.cutoff1.plain_to_text(150.0f, false), "150.0 Hz");
    // Snapping a value just below the top to the 0.01 grid gives -0.0.
    params.threshold.set_normalized(0.99999f);
    EXPECT_EQ(params.threshold.plain(), 0.0f);
    // 0.99999 maps to about -0.00024 dB, which rounds to zero but keeps its sign. The comparison
    // above cannot show that, because -0.0 equals 0.0, so the sign bit is checked to prove that
    // the formatter really receives a negative zero.
    EXPECT_TRUE(std::signbit(params.threshold.plain()));
    EXPECT_EQ(params.threshold.text(true), "0.00 dB");
}

struct TypedCase {
    std::string_view id;
    std::string_view text;
    std::optional<float> plain;  // nullopt: refused
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.id << " \"" << c.text << "\"";
}

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, reads_or_refuses_the_text) {
    const auto& c = GetParam();
    ParameterSet params;
    Param& p = *params.find(c.id);
    const float before = p.unmodulated_plain();
    const bool accepted = p.set_text(c.text);
    // Fatal, so that the expected value is read only in rows that have one.
    ASSERT_EQ(accepted, c.plain.has_value());
    if (c.plain) {
        // Exactly the value the text names (clamped, snapped), never its
        // round trip through the 32-bit normalized form.
        EXPECT_EQ(p.unmodulated_plain(), *c.plain) << c.text;
        EXPECT_EQ(p.plain(), *c.plain) << c.text;
        // The reading that leaves the parameter alone must agree with the one that sets it,
        // including the clamp and the snap.
        EXPECT_EQ(p.text_to_plain(c.text), c.plain) << c.text;
    } else {
        EXPECT_EQ(p.unmodulated_plain(), before);
    }
}

// Notes are tuned to A4 = 440 Hz and 1200 cents make an octave, so +1200 gives 880. C#5 is four
// semitones up: 440 × 2^(4/12) = 554.365. C-1, about 8.2 Hz, and A9, 14080 Hz, are clamped to 20
// and 12000. "2k" is accepted but does not mean 2000; it ends at the bottom of the range. With a
// unit of " %", "42%" is refused for want of the space, while "42.6 %" snaps to 43.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedText,
    ::testing::Values(
        TypedCase{"cutoff1", "2 kHz", 2000.0f}, TypedCase{"cutoff1", "2k", 20.0f},
        TypedCase{"cutoff1", "1.5KHZ", 1500.0f}, TypedCase{"cutoff1", "300 Hz", 300.0f},
        TypedCase{"cutoff1", " 300 ", 300.0f}, TypedCase{"cutoff1", "A4", 440.0f},
        TypedCase{"cutoff1", "a4", 440.0f}, TypedCase{"cutoff1", "A4, +1200 cents", 880.0f},
        TypedCase{"cutoff1", "A4,-1200 ct.", 220.0f}, TypedCase{"cutoff1", "A4, 0", 440.0f},
        TypedCase{"cutoff1", "C#5", 554.36523f}, TypedCase{"cutoff1", "C-1", 20.0f},
        TypedCase{"cutoff2", "A9", 12000.0f}, TypedCase{"cutoff1", "H4", std::nullopt},
        TypedCase{"cutoff1", "A4, lots", std::nullopt},
        TypedCase{"cutoff1", "A4, +12 cents extra", std::nullopt},
        TypedCase{"cutoff1", "X, 100", std::nullopt}, TypedCase{"cutoff1", "kHz", std::nullopt},
        TypedCase{"cutoff1", "A#", std::nullopt}, TypedCase{"threshold", "-3dB", std::nullopt},
        TypedCase{"threshold", "-3 dB", -3.0f}, TypedCase{"threshold", "-3", -3.0f},
        TypedCase{"threshold", "-40", -24.0f}, TypedCase{"threshold", "", std::nullopt},
        TypedCase{"threshold", "-1.234", -1.23f}, TypedCase{"asymmetry", "42.6 %", 43.0f},
        TypedCase{"asymmetry", "42%", std::nullopt}, TypedCase{"attack", "5 ms", 5.0f},
        TypedCase{"hold", "0", 0.0f}, TypedCase{"periods", "10", 10.0f},
        TypedCase{"periods", "10 ms", std::nullopt}, TypedCase{"law", "soft knee", std::nullopt},
        TypedCase{"law", "Soft knee", 1.0f}, TypedCase{"listen", "Removed", 1.0f},
        TypedCase{"mode", "1", std::nullopt}, TypedCase{"bypass", "TRUE", 1.0f},
        TypedCase{"bypass", "On", 1.0f}, TypedCase{"bypass", "yes", 0.0f},
        TypedCase{"release", "500", 500.0f}, TypedCase{"release", "500 ms", 500.0f},
        TypedCase{"release", "1234.5", 1234.5f}, TypedCase{"attack", "12", 12.0f},
        TypedCase{"attack", "0.05", 0.1f}, TypedCase{"hold", "33.3", 33.3f},
        TypedCase{"periods", "7.7", 7.7f}, TypedCase{"cutoff2", "777", 777.0f},
        TypedCase{"drive", "7.3", 7.3f}, TypedCase{"output", "-0.004", 0.0f}));

TEST(TypedText, yes_switches_a_boolean_off_even_when_it_was_on) {
    ParameterSet params;
    // Bypass starts off, so the table row for "yes" would look the same if the text were accepted
    // but not applied. Starting from on makes the write visible.
    params.bypass.set_value(true);
    EXPECT_TRUE(params.bypass.set_text("yes"));
    EXPECT_FALSE(params.bypass.value());
}

TEST(DriveSmoother, reaches_12_db_in_exactly_960_equal_steps_at_48_khz) {
    ParameterSet params;
    params.drive.reset_smoother(48000.0f);
    // Takes up the reset at 0 dB before the target changes; otherwise the reset would jump
    // straight to 12.
    EXPECT_EQ(params.drive.next_smoothed(), 0.0f);
    ASSERT_TRUE(params.drive.set_text("12"));
    float previous = 0.0f;
    for (int i = 1; i <= 960; ++i) {
        const float v = params.drive.next_smoothed();
        // Each step is 12 / 960 = 0.0125 dB, from 20 ms at 48 kHz. Checking the differences
        // catches a ramp that has the right length but an uneven slope.
        ASSERT_NEAR(v - previous, 12.0f / 960.0f, 1e-5f) << i;
        if (i < 960) {
            ASSERT_LT(v, 12.0f) << i;
        }
        previous = v;
    }
    EXPECT_EQ(previous, 12.0f);
    EXPECT_EQ(params.drive.next_smoothed(), 12.0f);
    // Every other parameter is unsmoothed.
    params.threshold.reset_smoother(48000.0f);
    params.threshold.set_plain(-6.0f);
    // With a ramp this first read would still be close to the default of -1.5.
    EXPECT_EQ(params.threshold.next_smoothed(), -6.0f);
}

TEST(ParameterSet, persists_no_fields_and_ignores_loaded_ones) {
    ParameterSet params;
    EXPECT_TRUE(params.save_fields().empty());
    // Has to exist before the load, since the lines it should collect are written during that
    // call.
    framework::LogCapture capture;
    params.load_fields({{"zoom", "2"}, {"editor-state", "{}"}});
    EXPECT_EQ(params.threshold.plain(), -1.5f);
    // The lines are expected in key order, editor-state before zoom, not in the order passed in.
    // The whole list is compared, so one extra line would fail the test as well.
    const std::vector<framework::CapturedLine> want{
        {framework::LogLevel::trace, "sorn::params",
         "Unknown serialized field name: editor-state (this may not be accurate when using "
         "nested param structs)"},
        {framework::LogLevel::trace, "sorn::params",
         "Unknown serialized field name: zoom (this may not be accurate when using nested "
         "param structs)"},
    };
    EXPECT_EQ(capture.records(), want);
    // Loaded fields must not be kept and written out again with the next save.
    EXPECT_TRUE(params.save_fields().empty());
}

TEST(ParameterSet, gives_every_instance_its_own_editor_size_record) {
    ParameterSet a;
    ParameterSet b;
    ASSERT_NE(a.editor_size(), nullptr);
    // With a shared record, resizing the editor of one instance would change the size held for the
    // other.
    EXPECT_NE(a.editor_size(), b.editor_size());
    EXPECT_EQ(a.editor_size()->width.load(), 1120.0);
    EXPECT_EQ(a.editor_size()->height.load(), 720.0);
    EXPECT_EQ(a.editor_size()->scale.load(), 1.0f);
    EXPECT_FALSE(a.editor_size()->is_open());
}

TEST(ChainSettingsBuilder, defaults_give_the_default_chain) {
    ParameterSet params;
    const auto s = chain_settings(params);
    // Decibels become a linear amplitude with 10^(dB / 20), so -1.5 dB is about 0.8414. The
    // comparisons are exact, so these formulas need to round just as the builder's do; an
    // equivalent form of the expression could differ in the last bit.
    const double threshold = std::pow(10.0, -1.5 / 20.0);
    EXPECT_EQ(s.threshold, threshold);
    // The width is the linear distance from the threshold to a point the buffer's decibels above
    // it. Here that point is -0.5 dB, about 0.9441, which leaves a width of about 0.1027. It
    // therefore depends on both parameters, not on the buffer alone.
    EXPECT_EQ(s.width, threshold * std::pow(10.0, 1.0 / 20.0) - threshold);
    EXPECT_EQ(s.asymmetry, 0.0);
    EXPECT_EQ(s.law, dsp::Law::Tanh);
    EXPECT_EQ(s.mode, dsp::Mode::Saturator);
    EXPECT_TRUE(s.envelope_on);
    // Times are held in milliseconds by the parameters and in seconds by the chain.
    EXPECT_EQ(s.envelope.attack, 3.0 * 0.001);
    EXPECT_EQ(s.envelope.release, 150.0 * 0.001);
    EXPECT_EQ(s.envelope.hold, 30.0 * 0.001);
    EXPECT_EQ(s.envelope.periods, 3.0);
    EXPECT_EQ(s.envelope.detector, dsp::Detector::PeakHold);
    EXPECT_EQ(s.residual.cutoff, 150.0);
    EXPECT_EQ(s.residual.cutoff2, 600.0);
    // The step is a ratio and not a level: 3 dB becomes a factor of about 1.4125.
    EXPECT_EQ(s.residual.step_ratio, std::pow(10.0, 3.0 / 20.0));
    EXPECT_EQ(s.residual.topology, dsp::Topology::Single);
    // Two builds from unchanged parameters compare equal, which the next test needs in order to
    // tell a real change from none.
    EXPECT_EQ(s, chain_settings(params));
}

TEST(ChainSettingsBuilder, follows_every_chain_parameter_and_ignores_the_others) {
    ParameterSet params;
    const auto defaults = chain_settings(params);

    // Parameters the processor applies around the chain never change it.
    params.drive.set_plain(12.0f);
    params.output.set_plain(3.0f);
    params.out_follow.set_value(true);
    params.listen.set_index(1);
    params.bypass.set_value(true);
    // All five writes above moved a parameter off its default, so equality here means that none of
    // them reaches the chain.
    EXPECT_EQ(chain_settings(params), defaults);

    // Each value from here to the build differs from its default, so a parameter the builder
    // failed to follow would leave an old value in the result. Keep that true when changing the
    // numbers.
    params.threshold.set_plain(-6.0f);
    params.buffer.set_plain(3.0f);
    params.asymmetry.set_plain(25.0f);
    params.law.set_index(3);
    params.mode.set_index(1);
    params.env_on.set_value(false);
    params.attack.set_plain(1.0f);
    params.release.set_plain(500.0f);
    params.hold.set_plain(0.0f);
    params.periods.set_plain(8.0f);
    params.detector.set_index(1);
    params.cutoff1.set_plain(200.0f);
    params.cutoff2.set_plain(2000.0f);
    params.step.set_plain(6.0f);
    params.topology.set_index(2);
    const auto s = chain_settings(params);
    const double threshold = std::pow(10.0, -6.0 / 20.0);
    EXPECT_EQ(s.threshold, threshold);
    // From -6 dB the buffer of 3 dB reaches -3 dB: about 0.7079 - 0.5012 = 0.2068. The same 3 dB
    // at a higher threshold would give a larger width.
    EXPECT_EQ(s.width, threshold * std::pow(10.0, 3.0 / 20.0) - threshold);
    // The percentage becomes a fraction, 25 / 100.
    EXPECT_EQ(s.asymmetry, 0.25);
    EXPECT_EQ(s.law, dsp::Law::Smooth);
    EXPECT_EQ(s.mode, dsp::Mode::Residual);
    EXPECT_FALSE(s.envelope_on);
    EXPECT_EQ(s.envelope.attack, 0.001);
    EXPECT_EQ(s.envelope.release, 0.5);
    EXPECT_EQ(s.envelope.hold, 0.0);
    EXPECT_EQ(s.envelope.periods, 8.0);
    EXPECT_EQ(s.envelope.detector, dsp::Detector::PerBand);
    EXPECT_EQ(s.residual.cutoff, 200.0);
    EXPECT_EQ(s.residual.cutoff2, 2000.0);
    EXPECT_EQ(s.residual.step_ratio, std::pow(10.0, 6.0 / 20.0));
    EXPECT_EQ(s.residual.topology, dsp::Topology::Cascade);
}

TEST(ChainSettingsBuilder, reads_the_modulated_value) {
    ParameterSet params;
    params.threshold.set_plain(-12.0f);
    params.threshold.set_modulation(0.25f);  // +6 dB
    // In a 24 dB range an offset of 0.25 is 6 dB, so -12 is built as -6. The chain follows the
    // modulated threshold while the value to be saved stays at -12.
    EXPECT_EQ(chain_settings(params).threshold, std::pow(10.0, -6.0 / 20.0));
    EXPECT_EQ(params.threshold.unmodulated_plain(), -12.0f);
}

}  // namespace
}  // namespace sorn::plugin
