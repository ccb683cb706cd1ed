// Sorn's parameters as a CLAP host lists, shows, types and automates them.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"

namespace sorn::test::clap_host {
namespace {

constexpr std::uint32_t kAutomatable =
    abi::CLAP_PARAM_IS_AUTOMATABLE | abi::CLAP_PARAM_IS_MODULATABLE;
constexpr std::uint32_t kStepped = kAutomatable | abi::CLAP_PARAM_IS_STEPPED;

// One expected parameter. Its place in kInfoRows is the index the host asks for, so moving a row
// means moving the parameter. The minimum has no field because the info test expects 0 throughout.
struct InfoRow {
    const char* id;
    const char* name;
    std::uint32_t flags;
    // For a stepped parameter this is the number of its last step, so 3 for law means the four
    // values 0 to 3. Continuous parameters reach the host on a 0 to 1 scale.
    double max;
    // In the host's scale, not the displayed unit. Threshold runs from -24 to 0 dB, so -1.5 dB is
    // (-1.5 + 24) / 24 = 0.9375. A skewed range adds a power: release, from 10 to 2000 ms, puts
    // 150 ms at 140 / 1990 to the power 0.35355338, about 0.391.
    double default_value;
    const char* default_text;  // with the unit
};

// Defaults of skewed ranges are written as their normalized values.
const InfoRow kInfoRows[] = {
    {"mode", "Mode", kStepped, 1, 0, "Saturator"},
    {"drive", "Drive", kAutomatable, 1, 0, "0.00 dB"},
    {"threshold", "Threshold", kAutomatable, 1, 0.9375, "-1.50 dB"},
    {"buffer", "Buffer", kAutomatable, 1, (1.0 - 0.1) / 5.9, "1.00 dB"},
    {"law", "Law", kStepped, 3, 0, "Tanh"},
    {"asymmetry", "Asymmetry", kAutomatable, 1, 0, "0 %"},
    {"output", "Output", kAutomatable, 1, 22.0 / 30.0, "-2.00 dB"},
    {"out_follow", "Follow buffer", kStepped, 1, 0, "Off"},
    {"env_on", "Envelope", kStepped, 1, 1, "On"},
    {"detector", "Detector", kStepped, 1, 0, "Peak hold"},
    {"attack", "Attack", kAutomatable, 1, std::pow(2.9 / 49.9, 0.35355338), "3.00 ms"},
    {"release", "Release", kAutomatable, 1, std::pow(140.0 / 1990.0, 0.35355338), "150 ms"},
    {"hold", "Hold", kAutomatable, 1, std::pow(0.3, 0.35355338), "30.0 ms"},
    {"periods", "Periods", kAutomatable, 1, std::pow(2.5 / 29.5, 0.5), "3.0"},
    {"topology", "Topology", kStepped, 2, 0, "Single"},
    {"cutoff1", "Cutoff", kAutomatable, 1, std::pow(130.0 / 3980.0, 0.25), "150.0 Hz"},
    {"cutoff2", "Cutoff 2", kAutomatable, 1, std::pow(560.0 / 11960.0, 0.25), "600.0 Hz"},
    {"step", "Step", kAutomatable, 1, 2.5 / 8.5, "3.00 dB"},
    {"listen", "Listen", kStepped, 1, 0, "Output"},
    {"bypass", "Bypass", kStepped | abi::CLAP_PARAM_IS_BYPASS, 1, 0, "Off"},
};

class ClapParams : public ::testing::Test {
protected:
    // Must stay above sorn: members are constructed in declaration order, and sorn's initializer
    // takes this host. Destruction runs the other way, so the instance is gone before its host.
    Host host;
    Instance sorn{host};
};

TEST_F(ClapParams, info_table_lists_twenty_parameters_in_order) {
    ASSERT_EQ(sorn.param_count(), std::size(kInfoRows));
    for (std::uint32_t i = 0; i < sorn.param_count(); ++i) {
        const auto& row = kInfoRows[i];
        SCOPED_TRACE(row.id);
        const auto info = sorn.info(i);
        EXPECT_EQ(info.id, numeric_id(row.id));
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, row.max);
        EXPECT_NEAR(info.default_value, row.default_value, 1e-6);
        EXPECT_EQ(sorn.value(info.id), info.default_value);
        EXPECT_EQ(sorn.text(info.id, info.default_value), row.default_text);
    }
    // The documented example of the id rule, and an exact default.
    EXPECT_EQ(sorn.info(4).id, (108u * 31u + 97u) * 31u + 119u);
    EXPECT_EQ(sorn.info(2).default_value, 0.9375);

    abi::clap_param_info_t beyond{};
    EXPECT_FALSE(sorn.params().get_info(sorn.plugin(), 20, &beyond));
}

TEST_F(ClapParams, unknown_ids_are_refused_everywhere) {
    const abi::clap_id unknown = numeric_id("volume");
    double value = 0;
    char text[64];
    EXPECT_FALSE(sorn.params().get_value(sorn.plugin(), unknown, &value));
    EXPECT_FALSE(sorn.params().value_to_text(sorn.plugin(), unknown, 0.5, text, sizeof text));
    EXPECT_FALSE(sorn.params().text_to_value(sorn.plugin(), unknown, "1", &value));
}

TEST_F(ClapParams, every_value_text_reads_back_to_the_same_text) {
    for (std::uint32_t i = 0; i < sorn.param_count(); ++i) {
        const auto info = sorn.info(i);
        SCOPED_TRACE(info.name);
        const bool discrete = (info.flags & abi::CLAP_PARAM_IS_STEPPED) != 0;
        // A stepped parameter is tried at each of its steps, a continuous one at 41 evenly spaced
        // points. For law, max_value 3 lets k run from 0 to 3; on a 0 to 1 range the points lie
        // 0.025 apart.
        const int points = discrete ? static_cast<int>(info.max_value) : 40;
        for (int k = 0; k <= points; ++k) {
            // Multiplying before dividing keeps step values whole: for law, 3 * 2 / 3 is exactly
            // 2, which the exact comparison of stepped values below needs.
            const double value = info.max_value * k / points;
            const std::string text = sorn.text(info.id, value);
            double parsed = -1;
            ASSERT_TRUE(sorn.params().text_to_value(sorn.plugin(), info.id, text.c_str(), &parsed))
                << text;
            EXPECT_GE(parsed, info.min_value);
            EXPECT_LE(parsed, info.max_value);
            // Texts are compared, not values, because the display rounds: 0.9375 shows as -1.50
            // dB, and its close neighbours share that text. Only stepped parameters must give back
            // the value itself.
            EXPECT_EQ(sorn.text(info.id, parsed), text);
            if (discrete) {
                EXPECT_EQ(parsed, value) << "stepped values are whole step numbers";
            }
        }
    }
}

TEST_F(ClapParams, typed_texts_give_clap_values) {
    struct Case {
        const char* id;
        const char* text;
        bool accepted;
        double value;
    };
    // A number may stand alone or be followed by a space and its unit, and one below the range
    // goes to the bottom: -3 gives (-3 + 24) / 24 = 0.875, -40 gives 0. Names of choices are
    // case-sensitive. Some accepted texts have less obvious results: yes leaves bypass at 0, and
    // 2k lands at the bottom of the cutoff range.
    const Case cases[] = {
        {"threshold", "-3 dB", true, 21.0 / 24.0},
        {"threshold", "-3", true, 21.0 / 24.0},
        {"threshold", "-3dB", false, 0},
        {"threshold", "-40", true, 0.0},
        {"law", "Soft knee", true, 1.0},
        {"law", "Firm knee", true, 2.0},
        {"law", "soft knee", false, 0},
        {"topology", "Cascade", true, 2.0},
        {"bypass", "TRUE", true, 1.0},
        {"bypass", "yes", true, 0.0},
        {"cutoff1", "2k", true, 0.0},
        {"drive", "twelve", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " <- " + c.text);
        double value = -1;
        const bool ok =
            sorn.params().text_to_value(sorn.plugin(), numeric_id(c.id), c.text, &value);
        EXPECT_EQ(ok, c.accepted);
        if (ok) {
            EXPECT_NEAR(value, c.value, 1e-6);
        }
    }
    double value = -1;
    ASSERT_TRUE(sorn.params().text_to_value(sorn.plugin(), numeric_id("cutoff1"), "A4", &value));
    EXPECT_EQ(sorn.text(numeric_id("cutoff1"), value), "440.0 Hz");
}

// A host's text field: text to value, then that value sent as a parameter
// event. The state then holds exactly the plain value typed.
TEST_F(ClapParams, a_value_typed_into_the_hosts_text_field_is_stored_exactly) {
    struct Case {
        const char* id;
        const char* text;
        // A fragment of the saved JSON, searched for as plain text, so the spelling of the number
        // counts too: 33.3 must be saved as 33.3, without the extra digits of its nearest float.
        const char* saved;
    };
    const Case cases[] = {
        {"release", "500", R"("release":{"f32":500.0})"},
        {"attack", "12 ms", R"("attack":{"f32":12.0})"},
        {"hold", "33.3", R"("hold":{"f32":33.3})"},
        {"cutoff2", "777 Hz", R"("cutoff2":{"f32":777.0})"},
        {"drive", "7.3", R"("drive":{"f32":7.3})"},
        {"release", "9999", R"("release":{"f32":2000.0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " <- " + c.text);
        double value = -1;
        ASSERT_TRUE(sorn.params().text_to_value(sorn.plugin(), numeric_id(c.id), c.text, &value));
        InputEvents events;
        events.value(numeric_id(c.id), value);
        sorn.params().flush(sorn.plugin(), events.get(), nullptr);
        const auto bytes = sorn.save();
        const std::string json(bytes.begin() + 8, bytes.end());
        EXPECT_NE(json.find(c.saved), std::string::npos) << json;
        // The host's own copy of the value, sent again, changes nothing.
        events.clear();
        // value() returns the host's scaled number, and turning that back into milliseconds or
        // hertz could round differently from what was typed. Comparing all the saved bytes would
        // show even a drift in the last digit.
        events.value(numeric_id(c.id), sorn.value(numeric_id(c.id)));
        sorn.params().flush(sorn.plugin(), events.get(), nullptr);
        EXPECT_EQ(sorn.save(), bytes);
    }
}

TEST_F(ClapParams, value_text_is_cut_to_the_hosts_buffer) {
    // The full text, -1.50 dB, has 8 characters. Five bytes hold four of them and the terminator,
    // and the cut still counts as success. The x fill means that the terminator has to come from
    // the call.
    char small[5];
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(sorn.params().value_to_text(sorn.plugin(), numeric_id("threshold"), 0.9375, small,
                                            sizeof small));
    EXPECT_STREQ(small, "-1.5");
    char none[1] = {'x'};
    EXPECT_FALSE(
        sorn.params().value_to_text(sorn.plugin(), numeric_id("threshold"), 0.9375, none, 0));
}

TEST_F(ClapParams, flush_applies_values_while_inactive_and_while_stopped) {
    InputEvents events;
    events.value(numeric_id("law"), 3.0);
    events.value(numeric_id("threshold"), 0.5);
    sorn.params().flush(sorn.plugin(), events.get(), OutputEvents().get());
    EXPECT_EQ(sorn.value(numeric_id("law")), 3.0);
    EXPECT_EQ(sorn.text(numeric_id("threshold"), sorn.value(numeric_id("threshold"))), "-12.00 dB");

    ASSERT_TRUE(sorn.activate(48000.0));
    events.clear();
    events.value(numeric_id("law"), 1.0);
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    EXPECT_EQ(sorn.value(numeric_id("law")), 1.0);
}

TEST_F(ClapParams, events_outside_the_core_namespace_and_for_unknown_ids_are_ignored) {
    InputEvents events;
    // 2.0 is a valid value for law, so only the foreign namespace number keeps this event from
    // taking effect. The next event tests the other reason to ignore one, an id the plug-in lacks.
    events.value(numeric_id("law"), 2.0, 0, /*space=*/7);
    events.value(numeric_id("volume"), 1.0);
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    EXPECT_EQ(sorn.all_values(), Instance(host).all_values());
}

TEST_F(ClapParams, discrete_values_snap_and_out_of_range_values_clamp) {
    InputEvents events;
    // 2.4 snaps to the nearest step, 2. The other two are on the host's 0 to 1 scale, so 7.0 is
    // not 7 dB but past the top and becomes 1, and -1.0 becomes 0, which is -24 dB.
    events.value(numeric_id("law"), 2.4);
    events.value(numeric_id("drive"), 7.0);
    events.value(numeric_id("threshold"), -1.0);
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    EXPECT_EQ(sorn.value(numeric_id("law")), 2.0);
    EXPECT_EQ(sorn.value(numeric_id("drive")), 1.0);
    EXPECT_EQ(sorn.value(numeric_id("threshold")), 0.0);
}

}  // namespace
}  // namespace sorn::test::clap_host
