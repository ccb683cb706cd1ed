// The parameter scan a host does: the information rows, texts both ways for
// every parameter, the plain/normalized mapping and get/set.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin_host.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One expected row of the parameter scan. A row's index in the table is the index the host asks
// for, so a new parameter must be inserted at its place and the count of 20 in the test below
// raised with it.
struct Row {
    const char* id;
    const char* title;
    // The unit begins with a space where there is one. The two cutoff rows leave it empty because
    // their text carries "Hz" or "kHz" itself.
    const char* units;
    int32 steps;
    double default_normalized;
    const char* default_text;  // without the unit
};

const double f = 0.35355338;  // 2^-1.5 as the nearest float
const Row kRows[] = {
    {"mode", "Mode", "", 1, 0.0, "Saturator"},
    {"drive", "Drive", " dB", 0, 0.0, "0.00"},
    {"threshold", "Threshold", " dB", 0, 0.9375, "-1.50"},
    {"buffer", "Buffer", " dB", 0, 0.9 / 5.9, "1.00"},
    {"law", "Law", "", 3, 0.0, "Tanh"},
    {"asymmetry", "Asymmetry", " %", 0, 0.0, "0"},
    {"output", "Output", " dB", 0, 22.0 / 30.0, "-2.00"},
    {"out_follow", "Follow buffer", "", 1, 0.0, "Off"},
    {"env_on", "Envelope", "", 1, 1.0, "On"},
    {"detector", "Detector", "", 1, 0.0, "Peak hold"},
    {"attack", "Attack", " ms", 0, std::pow(2.9 / 49.9, f), "3.00"},
    {"release", "Release", " ms", 0, std::pow(140.0 / 1990.0, f), "150"},
    {"hold", "Hold", " ms", 0, std::pow(0.3, f), "30.0"},
    {"periods", "Periods", "", 0, std::pow(2.5 / 29.5, 0.5), "3.0"},
    {"topology", "Topology", "", 2, 0.0, "Single"},
    {"cutoff1", "Cutoff", "", 0, std::pow(130.0 / 3980.0, 0.25), "150.0 Hz"},
    {"cutoff2", "Cutoff 2", "", 0, std::pow(560.0 / 11960.0, 0.25), "600.0 Hz"},
    {"step", "Step", " dB", 0, 2.5 / 8.5, "3.00"},
    {"listen", "Listen", "", 1, 0.0, "Output"},
    {"bypass", "Bypass", "", 1, 0.0, "Off"},
};

TEST(Vst3Params, information_rows_in_order) {
    Plugin plugin;
    ASSERT_NE(plugin.controller, nullptr);
    ASSERT_EQ(plugin.controller->getParameterCount(), 20);
    for (int32 i = 0; i < 20; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.id);
        ParameterInfo info{};
        ASSERT_EQ(plugin.controller->getParameterInfo(i, info), kResultOk);
        // The numeric id is the hash of the string id, so renaming a string id would change the id
        // a host knows the parameter by.
        EXPECT_EQ(info.id, pid(row.id));
        EXPECT_EQ(to_utf8(info.title), row.title);
        EXPECT_EQ(to_utf8(info.shortTitle), row.title);
        EXPECT_EQ(to_utf8(info.units), row.units);
        EXPECT_EQ(info.stepCount, row.steps);
        EXPECT_NEAR(info.defaultNormalizedValue, row.default_normalized, 1e-6);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // Bit 0 marks a parameter as automatable. Bit 16 marks the one that hosts treat as the
        // plug-in's bypass, so only that row has both.
        EXPECT_EQ(info.flags, std::string_view(row.id) == "bypass" ? 0x10001 : 1);
        // A fresh instance sits at its defaults.
        EXPECT_NEAR(plugin.normalized(row.id), row.default_normalized, 1e-6);
        EXPECT_EQ(plugin.text(row.id, info.defaultNormalizedValue), row.default_text);
    }
    // Rows 0 to 19 exist, so 20 is the first index past the end. Both it and a negative index must
    // give an error.
    ParameterInfo info{};
    EXPECT_NE(plugin.controller->getParameterInfo(20, info), kResultOk);
    EXPECT_NE(plugin.controller->getParameterInfo(-1, info), kResultOk);
}

// Every value's text reads back to a value with the same text, for every
// parameter: what a host does when the user types what it showed.
TEST(Vst3Params, texts_read_back_for_every_parameter) {
    Plugin plugin;
    ASSERT_NE(plugin.controller, nullptr);
    for (const Row& row : kRows) {
        // Both ends of the range, some points between them and the default, which often falls on
        // none of the fixed points.
        for (double v : {0.0, 0.1, 0.25, 0.5, 0.77, 1.0, row.default_normalized}) {
            SCOPED_TRACE(std::string(row.id) + " at " + std::to_string(v));
            const std::string shown = plugin.text(row.id, v);
            std::u16string typed = to_utf16(shown);
            // Starts outside the normalized range, so a call that reports success without writing
            // a value fails the range check below.
            ParamValue back = -1.0;
            ASSERT_EQ(plugin.controller->getParamValueByString(
                          pid(row.id), reinterpret_cast<TChar*>(typed.data()), back),
                      kResultOk);
            EXPECT_GE(back, 0.0);
            EXPECT_LE(back, 1.0);
            // The texts are compared, not the values: a text is rounded, so the value read back
            // may differ slightly from the one that was shown.
            EXPECT_EQ(plugin.text(row.id, back), shown);
        }
    }
}

// The unit is optional but needs its space, numbers beyond the range are clamped (-40 becomes
// -24.00), and choice names must match in case. A cutoff also takes kHz and note names: A4 is 440
// Hz. For a switch, "TRUE" is on, while "yes" is accepted but reads as off.
TEST(Vst3Params, typed_texts) {
    struct Case {
        const char* id;
        const char* typed;
        bool accepted;
        const char* shown;  // the value's text when accepted
    };
    const Case cases[] = {
        {"threshold", "-3 dB", true, "-3.00"},   {"threshold", "-3", true, "-3.00"},
        {"threshold", "-3dB", false, ""},        {"threshold", "-40", true, "-24.00"},
        {"law", "Soft knee", true, "Soft knee"}, {"law", "soft knee", false, ""},
        {"cutoff1", "2 kHz", true, "2.0 kHz"},   {"cutoff1", "A4", true, "440.0 Hz"},
        {"bypass", "TRUE", true, "On"},          {"bypass", "yes", true, "Off"},
    };
    Plugin plugin;
    ASSERT_NE(plugin.controller, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " <- " + c.typed);
        std::u16string typed = to_utf16(c.typed);
        ParamValue value = -1.0;
        const tresult result = plugin.controller->getParamValueByString(
            pid(c.id), reinterpret_cast<TChar*>(typed.data()), value);
        // A refused text promises nothing about the value, so only the result code is checked.
        if (!c.accepted) {
            EXPECT_NE(result, kResultOk);
            continue;
        }
        ASSERT_EQ(result, kResultOk);
        EXPECT_EQ(plugin.text(c.id, value), c.shown);
    }
    // Unknown ids are refused everywhere.
    std::u16string typed = to_utf16("1");
    // "1" is a plain number that a numeric parameter could take, so the refusal has to come from
    // the id.
    ParamValue value = 0.0;
    String128 out{};
    EXPECT_NE(plugin.controller->getParamValueByString(
                  12345, reinterpret_cast<TChar*>(typed.data()), value),
              kResultOk);
    EXPECT_NE(plugin.controller->getParamStringByValue(12345, 0.5, out), kResultOk);
    EXPECT_NE(plugin.controller->setParamNormalized(12345, 0.5), kResultOk);
}

// A host's text field: the value for the text goes to the controller and,
// as the host's parameter change, to the processor. Either way the state
// then holds exactly the plain value typed.
TEST(Vst3Params, a_value_typed_into_the_hosts_text_field_is_stored_exactly) {
    struct Case {
        const char* id;
        const char* typed;
        // The fragment expected in the saved state, matched digit for digit. For release, 500
        // becomes (490 / 1990) raised to the skew exponent, about 0.609, and the way back must
        // still end at 500.0, not at a neighbouring float.
        const char* saved;
    };
    const Case cases[] = {
        {"release", "500", R"("release":{"f32":500.0})"},
        {"hold", "33.3", R"("hold":{"f32":33.3})"},
        {"drive", "7.3", R"("drive":{"f32":7.3})"},
        {"cutoff1", "A4", R"("cutoff1":{"f32":440.0})"},
    };
    for (const bool by_processor : {false, true}) {
        // A new instance for each route: values left by the controller pass would otherwise
        // satisfy the processor pass.
        Plugin plugin;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " <- " + c.typed +
                         (by_processor ? " (parameter change)" : " (controller)"));
            std::u16string typed = to_utf16(c.typed);
            ParamValue value = -1.0;
            ASSERT_EQ(plugin.controller->getParamValueByString(
                          pid(c.id), reinterpret_cast<TChar*>(typed.data()), value),
                      kResultOk);
            if (by_processor) {
                ParameterChanges changes;
                changes.add(pid(c.id), 0, value);
                // The instance has not been set up or activated, so the change must be taken in by
                // a call without samples on an inactive processor.
                ASSERT_EQ(plugin.flush(changes), kResultOk);
            } else {
                ASSERT_EQ(plugin.controller->setParamNormalized(pid(c.id), value), kResultOk);
            }
            const std::string state = plugin.save();
            EXPECT_NE(state.find(c.saved), std::string::npos) << state;
        }
    }
}

TEST(Vst3Params, plain_and_normalized_values) {
    Plugin plugin;
    IEditController* c = plugin.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->normalizedParamToPlain(pid("threshold"), 0.9375), -1.5, 1e-6);
    EXPECT_NEAR(c->plainParamToNormalized(pid("threshold"), -1.5), 0.9375, 1e-6);
    EXPECT_NEAR(c->normalizedParamToPlain(pid("law"), 1.0), 3.0, 1e-6);
    // For four choices the steps sit at 0, 1/3, 2/3 and 1. A value between them, such as 0.4, must
    // still give a whole index, here 1.
    EXPECT_NEAR(c->normalizedParamToPlain(pid("law"), 0.4), 1.0, 1e-6);
    EXPECT_NEAR(c->plainParamToNormalized(pid("law"), 2.0), 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(c->normalizedParamToPlain(pid("cutoff1"), 0.0), 20.0, 1e-4);
    // The tolerance grows with the value: neighbouring floats near 4000 lie about 0.00024 apart,
    // so the 1e-6 used above would be too tight.
    EXPECT_NEAR(c->normalizedParamToPlain(pid("cutoff1"), 1.0), 4000.0, 1e-2);

    ASSERT_EQ(c->setParamNormalized(pid("law"), 2.0 / 3.0), kResultOk);
    EXPECT_NEAR(plugin.normalized("law"), 2.0 / 3.0, 1e-6);
    EXPECT_EQ(plugin.text("law", plugin.normalized("law")), "Firm knee");
    ASSERT_EQ(c->setParamNormalized(pid("bypass"), 1.0), kResultOk);
    EXPECT_EQ(plugin.normalized("bypass"), 1.0);
}

}  // namespace
}  // namespace sorn::test::vst3
