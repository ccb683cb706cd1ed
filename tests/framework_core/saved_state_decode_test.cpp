/*
 * Pins down what decode accepts, at two levels of strictness. A fault in the document's structure
 * refuses the whole text, while a parameter whose value does not fit its kind is dropped alone.
 * The table covers the first level; the later tests look at the decoded values, down to float
 * rounding and the null float's way back through encode.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "fresh_state.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {
namespace {

TEST(SavedStateDecode, reads_the_fresh_state) {
    const std::optional<SavedState> state = decode(test::kFreshStateJson);
    ASSERT_TRUE(state);
    const SavedState expected = test::fresh_state();
    // The parts are compared one by one, so a failure tells which of them differs.
    EXPECT_EQ(state->version, expected.version);
    EXPECT_EQ(state->params, expected.params);
    EXPECT_TRUE(state->fields.empty());
}

// One row of the table: name becomes part of the test's name, and accepted says whether decode
// must return a state. PrintTo makes gtest show the JSON instead of the struct's raw bytes.
struct DocumentCase {
    const char* name;
    const char* json;
    bool accepted;
    friend void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.json; }
};

class DocumentTest : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentTest, accepts_or_refuses_the_whole_document) {
    EXPECT_EQ(decode(GetParam().json).has_value(), GetParam().accepted) << GetParam().json;
}

// Repeated keys are judged by depth: at the top level even an unknown key given twice refuses the
// document, while inside params or fields a repeat is accepted. An ignored key's value must still
// be valid JSON, so 01 is refused under "x". The lambda turns each row's name into a test name, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentTest,
    testing::Values(
        DocumentCase{"minimal", R"({"params":{},"fields":{}})", true},
        DocumentCase{"whitespace", " \n{ \"params\" : { } ,\t\"fields\":{} }\r\n", true},
        DocumentCase{"members_in_any_order", R"({"fields":{},"params":{},"version":"9"})", true},
        DocumentCase{"unknown_keys_ignored",
                     R"({"x":[1,{"a":[]}],"params":{},"y":{"params":1},"fields":{},"z":null})",
                     true},
        DocumentCase{"duplicate_nested_key",
                     R"({"params":{"a":{"i32":1},"a":{"i32":2}},"fields":{"k":"1","k":"2"}})",
                     true},
        DocumentCase{"no_params", R"({"version":"1","fields":{}})", false},
        DocumentCase{"no_fields", R"({"version":"1","params":{}})", false},
        DocumentCase{"params_twice", R"({"params":{},"params":{},"fields":{}})", false},
        DocumentCase{"version_twice", R"({"version":"1","version":"1","params":{},"fields":{}})",
                     false},
        DocumentCase{"unknown_key_twice", R"({"x":1,"params":{},"fields":{},"x":1})", false},
        DocumentCase{"version_not_a_string", R"({"version":1,"params":{},"fields":{}})", false},
        DocumentCase{"version_null", R"({"version":null,"params":{},"fields":{}})", false},
        DocumentCase{"params_not_an_object", R"({"params":[],"fields":{}})", false},
        DocumentCase{"params_null", R"({"params":null,"fields":{}})", false},
        DocumentCase{"fields_not_an_object", R"({"params":{},"fields":"x"})", false},
        DocumentCase{"field_not_a_string", R"({"params":{},"fields":{"k":1}})", false},
        DocumentCase{"field_object", R"({"params":{},"fields":{"k":{}}})", false},
        DocumentCase{"array_document", R"([{"params":{},"fields":{}}])", false},
        DocumentCase{"string_document", R"("params")", false}, DocumentCase{"empty", "", false},
        DocumentCase{"truncated", R"({"params":{},"fields":{})", false},
        DocumentCase{"trailing_comma", R"({"params":{},"fields":{},})", false},
        DocumentCase{"trailing_bytes", R"({"params":{},"fields":{}}x)", false},
        DocumentCase{"two_documents", R"({"params":{},"fields":{}}{})", false},
        DocumentCase{"single_quotes", R"({'params':{},"fields":{}})", false},
        DocumentCase{"comment", R"({"params":{}/**/,"fields":{}})", false},
        DocumentCase{"invalid_utf8_in_key", "{\"params\":{\"\xFF\":{\"i32\":1}},\"fields\":{}}",
                     false},
        DocumentCase{"raw_control_char_in_string",
                     "{\"version\":\"a\nb\",\"params\":{},\"fields\":{}}", false},
        DocumentCase{"bad_number_in_ignored_key", R"({"x":01,"params":{},"fields":{}})", false}),
    [](const testing::TestParamInfo<DocumentCase>& p) { return std::string(p.param.name); });

TEST(SavedStateDecode, version_defaults_to_empty_and_fields_are_kept) {
    const std::optional<SavedState> state =
        decode(R"({"params":{},"fields":{"b":"2","a":"\u00e9\n"}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->version, "");
    EXPECT_EQ(state->fields, (std::map<std::string, std::string>{{"a", "\xC3\xA9\n"}, {"b", "2"}}));
}

// Malformed parameter values are dropped one by one; the rest of the state
// stands, so an applier only ever sees values of a known, fitting kind.
TEST(SavedStateDecode, keeps_well_formed_parameters_and_drops_the_rest) {
    // Entries starting with x_ must be dropped and the others kept. The limits are tight:
    // 2147483648 is one above the largest i32, and 1e39 exceeds the largest float, about 3.4e38,
    // while 1e-50 is merely too small and becomes 0. An f32 may be written as the integer 3, but
    // an i32 may not be written as 2.0 or 1e2, although both are whole numbers.
    const std::optional<SavedState> state = decode(R"({"params":{
        "f_number":{"f32":2.5}, "f_integer":{"f32":3}, "f_negative":{"f32":-1e+30},
        "f_tiny":{"f32":1e-50}, "f_null":{"f32":null},
        "i_min":{"i32":-2147483648}, "i_max":{"i32":2147483647},
        "b_true":{"bool":true}, "s_text":{"string":"Soft"},
        "x_f32_too_big":{"f32":1e39}, "x_f32_text":{"f32":"1.0"}, "x_f32_bool":{"f32":true},
        "x_i32_fraction":{"i32":2.0}, "x_i32_exponent":{"i32":1e2},
        "x_i32_too_big":{"i32":2147483648}, "x_i32_too_small":{"i32":-2147483649},
        "x_bool_number":{"bool":1}, "x_string_number":{"string":1},
        "x_unknown_kind":{"u8":1}, "x_two_members":{"f32":1.0,"i32":1}, "x_empty":{},
        "x_nested":{"f32":{"f32":1.0}}, "x_array_value":{"i32":[1]},
        "x_bare_number":3, "x_array":[{"i32":1}], "x_null":null,
        "x_case":{"F32":1.0}
      },"fields":{}})");
    ASSERT_TRUE(state);
    // Comparing the complete list of names also proves that no x_ entry slipped in. The map
    // iterates in key order, so the expected names are sorted.
    std::vector<std::string> ids;
    for (const auto& entry : state->params)
        ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<std::string>{"b_true", "f_integer", "f_negative", "f_null",
                                             "f_number", "f_tiny", "i_max", "i_min", "s_text"}));
    const auto& p = state->params;
    EXPECT_EQ(p.at("f_number"), SavedValue{2.5f});
    EXPECT_EQ(p.at("f_integer"), SavedValue{3.0f});
    EXPECT_EQ(p.at("f_negative"), SavedValue{-1e30f});
    EXPECT_EQ(std::get<float>(p.at("f_tiny")), 0.0f);
    // NaN is unequal even to itself, so this value cannot be checked with EXPECT_EQ as its
    // neighbours are.
    EXPECT_TRUE(std::isnan(std::get<float>(p.at("f_null"))));
    EXPECT_EQ(p.at("i_min"), SavedValue{std::numeric_limits<std::int32_t>::min()});
    EXPECT_EQ(p.at("i_max"), SavedValue{std::numeric_limits<std::int32_t>::max()});
    EXPECT_EQ(p.at("b_true"), SavedValue{true});
    EXPECT_EQ(p.at("s_text"), SavedValue{std::string("Soft")});
}

TEST(SavedStateDecode, a_parameter_given_twice_keeps_its_last_well_formed_value) {
    // The 2 replaces the 1, and the malformed third value is dropped without erasing the 2.
    const std::optional<SavedState> state =
        decode(R"({"params":{"a":{"i32":1},"a":{"i32":2},"a":{"i32":"bad"}},"fields":{}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->params.at("a"), SavedValue{std::int32_t{2}});
}

// Reading the text through a double first would round twice: this decimal
// lies just above the midpoint between 1 and the next float, so the double
// lands exactly on the midpoint and ties to even (1.0). Read directly, it
// rounds up.
TEST(SavedStateDecode, floats_are_read_from_their_text_without_double_rounding) {
    // The midpoint is 1 + 2^-24 = 1.000000059604644775390625, and the text exceeds it by about
    // 9.4e-21. Doubles near 1 lie about 2.2e-16 apart, far too coarse to keep that difference.
    const std::optional<SavedState> state =
        decode(R"({"params":{"x":{"f32":1.00000005960464477540}},"fields":{}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(std::get<float>(state->params.at("x")), std::nextafter(1.0f, 2.0f));
}

TEST(SavedStateDecode, a_decoded_null_float_encodes_as_null_again) {
    // Compared as text, so this must be written just as encode writes it: version first even when
    // empty, and no spaces. Null stands for NaN here, which JSON numbers cannot express.
    const std::string json = R"({"version":"","params":{"x":{"f32":null}},"fields":{}})";
    const std::optional<SavedState> state = decode(json);
    ASSERT_TRUE(state);
    EXPECT_EQ(encode(*state), json);
}

}  // namespace
}  // namespace sorn::framework
