// Seeded random and mutated documents thrown at the decoder: it must never
// crash, and whatever it accepts must survive encode and decode unchanged.

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fresh_state.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {
namespace {

// Rejected input passes. Accepted input is not compared with its encoding, since it may hold
// members that decode skips; instead the first encoding must decode and encode to itself. The
// ASSERT macros return from this helper alone, so a calling loop goes on after a failure.
void check_stable(const std::string& input) {
    const std::optional<SavedState> first = decode(input);
    if (!first) return;
    const std::string once = encode(*first);
    const std::optional<SavedState> second = decode(once);
    ASSERT_TRUE(second) << "accepted " << input << "\nbut not its re-encoding " << once;
    ASSERT_EQ(encode(*second), once) << input;
}

std::string mutate(std::string text, std::mt19937& random) {
    static constexpr std::string_view kPieces[] = {
        "{",     "}",       "[",          "]",          ",",          ":",    "\"",
        "\\",    "null",    "true",       "-",          "e",          ".",    "0",
        "1e999", "\"f32\"", "\"i32\"",    "\"params\"", "\"fields\"", "\xFF", "\xC3",
        "\\u00", "\\ud800", "2147483648", "{\"f32\":1}"};
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, so an insert can append. Erasing there removes nothing,
        // but the byte flip needs its own bounds check.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
            case 0:  // flip a byte
                if (at < text.size()) text[at] = static_cast<char>(random());
                break;
            case 1:  // delete a run
                text.erase(at, random() % 8);
                break;
            case 2:  // insert a JSON-ish piece
                text.insert(at, kPieces[random() % std::size(kPieces)]);
                break;
            default:  // duplicate a run
                // substr returns a copy of at most 15 bytes, cut off at the end of the text, so
                // inserting it into the same string is well defined.
                text.insert(at, text.substr(random() % (text.size() + 1), random() % 16));
                break;
        }
    }
    return text;
}

TEST(SavedStateFuzz, mutated_states_never_crash_and_accepted_ones_are_stable) {
    std::mt19937 random(7);
    const std::string seed(test::kFreshStateJson);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        // Each round starts again from the intact seed, so damage never builds up beyond four
        // edits.
        const std::string input = mutate(seed, random);
        check_stable(input);
        accepted += decode(input).has_value() ? 1 : 0;
    }
    // Most single mutations break the JSON; some must still get through for
    // the stability check to mean anything.
    EXPECT_GT(accepted, 100);
}

TEST(SavedStateFuzz, random_bytes_never_crash) {
    std::mt19937 random(11);
    static constexpr char kAlphabet[] = "{}[]:,\"\\ 0123456789.eE+-tfnulrsa";
    for (int i = 0; i < 20000; ++i) {
        std::string input(random() % 64, '\0');
        const bool json_like = (i % 2) == 0;
        for (char& c : input) {
            // The minus one leaves out the literal's terminating NUL.
            c = json_like ? kAlphabet[random() % (sizeof kAlphabet - 1)]
                          : static_cast<char>(random());
        }
        check_stable(input);
    }
}

TEST(SavedStateFuzz, deep_nesting_is_refused_or_skipped_without_exhausting_the_stack) {
    const std::string open(100000, '[');
    const std::string close(100000, ']');
    // A balanced value under an unknown key is skipped and the document accepted, even 100000
    // levels deep. The next input puts unclosed nesting inside params, where it has to be refused.
    EXPECT_TRUE(decode(R"({"params":{},"fields":{},"deep":)" + open + close + "}").has_value());
    EXPECT_FALSE(decode(R"({"params":{"x":)" + open).has_value());
}

}  // namespace
}  // namespace sorn::framework
