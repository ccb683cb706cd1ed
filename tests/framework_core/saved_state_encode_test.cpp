/*
 * Pins the JSON text that encode makes from a SavedState and checks that decode brings the same
 * state back. Two tests compare the complete text, so a change in key order, spacing or type tags
 * fails them. The others send a state through encode and then decode and compare what returns,
 * floats by their bits. Invalid UTF-8 is expected to come back altered, and non-finite floats are
 * checked only as text.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "fresh_state.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {
namespace {

TEST(SavedStateEncode, reproduces_the_fresh_state_byte_for_byte) {
    const std::string json = encode(test::fresh_state());
    EXPECT_EQ(json, test::kFreshStateJson);
    EXPECT_EQ(json.size(), 477u);
}

TEST(SavedStateEncode, writes_version_params_fields_in_that_order_with_keys_in_byte_order) {
    SavedState state;
    state.version = "2";
    // Upper case sorts before lower case, and bytes above 0x7f after both.
    state.params = {
        {"b", true}, {"B", false}, {"\xC3\xA9", std::int32_t{-7}}, {"a_b", std::string("x")}};
    // Field values are written as bare strings, while a param value is wrapped in an object whose
    // single key names its type, such as {"i32":-7}.
    state.fields = {{"z", "1"}, {"a", "2"}};
    EXPECT_EQ(
        encode(state),
        "{\"version\":\"2\",\"params\":{\"B\":{\"bool\":false},\"a_b\":{\"string\":\"x\"},"
        "\"b\":{\"bool\":true},\"\xC3\xA9\":{\"i32\":-7}},\"fields\":{\"a\":\"2\",\"z\":\"1\"}}");
}

struct FloatText {
    float value;
    const char* text;
    friend void PrintTo(const FloatText& c, std::ostream* os) { *os << c.text; }
};

class FloatTextTest : public testing::TestWithParam<FloatText> {};

TEST_P(FloatTextTest, is_the_shortest_text_with_whole_numbers_keeping_point_zero) {
    const FloatText& c = GetParam();
    EXPECT_EQ(format_f32(c.value), c.text);
    // NaN and the infinities are written as null, which holds no float to compare, so only their
    // text is checked.
    if (!std::isfinite(c.value)) return;
    // Every finite text must read back as the same bits.
    SavedState state;
    state.params["x"] = c.value;
    const std::optional<SavedState> back = decode(encode(state));
    ASSERT_TRUE(back);
    // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(back->params.at("x"))),
              std::bit_cast<std::uint32_t>(c.value));
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Table, FloatTextTest,
                         testing::Values(FloatText{0.0f, "0.0"}, FloatText{-0.0f, "-0.0"},
                                         FloatText{-1.5f, "-1.5"}, FloatText{150.0f, "150.0"},
                                         FloatText{0.35355338f, "0.35355338"},
                                         FloatText{0.1f, "0.1"},
                                         FloatText{16777216.0f, "16777216.0"},
                                         FloatText{1e30f, "1e+30"}, FloatText{1e-45f, "1e-45"},
                                         FloatText{1.17549435e-38f, "1.1754944e-38"},
                                         FloatText{3.4028235e38f, "3.4028235e+38"},
                                         FloatText{-3.4028235e38f, "-3.4028235e+38"},
                                         FloatText{std::numeric_limits<float>::quiet_NaN(), "null"},
                                         FloatText{kInf, "null"}, FloatText{-kInf, "null"}));

TEST(SavedStateEncode, random_floats_round_trip_bit_for_bit) {
    std::mt19937 random(20240611);
    SavedState state;
    for (int round = 0; round < 200; ++round) {
        state.params.clear();
        for (int i = 0; i < 100; ++i) {
            float value = 0.0f;
            do {
                // Any 32-bit pattern can come up, subnormals included; the loop draws again when
                // the exponent bits are all ones, which means infinity or NaN.
                value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            } while (!std::isfinite(value));
            state.params[std::string("p").append(std::to_string(i))] =
                value;  // "p" + ... trips a GCC 12 false warning
        }
        const std::optional<SavedState> back = decode(encode(state));
        ASSERT_TRUE(back);
        for (const auto& [id, value] : state.params) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(std::get<float>(back->params.at(id))),
                      std::bit_cast<std::uint32_t>(std::get<float>(value)))
                << format_f32(std::get<float>(value));
        }
    }
}

TEST(SavedStateEncode, escapes_strings_so_they_read_back_unchanged) {
    SavedState state;
    state.version = std::string("q\"b\\s/\n\r\t\b\f\x01\x1f\x7f");
    state.params["id \"quoted\""] = std::string("\xE2\x82\xAC \xF0\x9F\x8E\xB9");  // € 🎹
    // The explicit length of 8 keeps the embedded NUL; without it the string would end after
    // "nul".
    state.fields["tab\tkey"] = std::string("nul\0byte", 8);
    const std::string json = encode(state);
    // The raw literals hold the backslashes as they appear in the JSON. 0x7f sits between them in
    // an ordinary literal because it is expected as a plain byte, not as an escape.
    EXPECT_NE(json.find(R"("version":"q\"b\\s/\n\r\t\b\f\u0001\u001f)"
                        "\x7f"
                        R"(")"),
              std::string::npos)
        << json;
    const std::optional<SavedState> back = decode(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, state.version);
    EXPECT_EQ(back->params, state.params);
    EXPECT_EQ(back->fields, state.fields);
}

// The input literal is split because b, c and d are hex digits: joined to the escape before them
// they would be read as part of it.
TEST(SavedStateEncode, replaces_invalid_utf8_so_the_output_still_parses) {
    SavedState state;
    // Stray continuation byte, truncated sequence, overlong form, surrogate.
    state.version =
        "a\x80"
        "b\xE2\x82"
        "c\xC0\xAF"
        "d\xED\xA0\x80";
    const std::optional<SavedState> back = decode(encode(state));
    ASSERT_TRUE(back);
    const std::string r = "\xEF\xBF\xBD";
    // One U+FFFD replaces each invalid byte, not each bad sequence: one after a, two after b, two
    // after c and three after d.
    EXPECT_EQ(back->version, "a" + r + "b" + r + r + "c" + r + r + "d" + r + r + r);
}

}  // namespace
}  // namespace sorn::framework
