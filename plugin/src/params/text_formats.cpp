/*
 * Turns parameter values into display text and typed frequencies back into hertz. parse_frequency
 * tries a note with cents if there is a comma, then a bare note, then a number with an optional
 * unit. The small readers at the top consume a string_view from the front, and a piece of text
 * that does not fit makes the whole parse return nullopt.
 */
#include "sorn/plugin/params/text_formats.h"

#include <cmath>
#include <cstdint>

#include "sorn/framework/params/text_format.h"

namespace sorn::plugin {

namespace {

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view skip_spaces(std::string_view text) noexcept {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

// A whole number with an optional sign, consuming digits from the front.
std::optional<std::int64_t> read_whole(std::string_view& text, bool allow_plus) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || (allow_plus && text.front() == '+'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At least one digit is required, so a lone sign is refused.
    if (text.empty() || !is_digit(text.front())) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    while (!text.empty() && is_digit(text.front())) {
        // Larger magnitudes mean nothing here; saturate instead of overflowing.
        if (value < 100'000'000) {
            value = value * 10 + (text.front() - '0');
        }
        text.remove_prefix(1);
    }
    return negative ? -value : value;
}

// " +1200 cents", "-50", "+7 ct.": spaces and a sign, a whole number, then
// optionally spaces and one trailing word.
std::optional<std::int64_t> read_cents(std::string_view text) noexcept {
    text = skip_spaces(text);
    const auto cents = read_whole(text, true);
    if (!cents) {
        return std::nullopt;
    }
    text = skip_spaces(text);
    while (!text.empty() && (is_letter(text.front()) || text.front() == '.')) {
        text.remove_prefix(1);
    }
    // Anything after the one word is refused, so "+7 ct" passes and "+7 ct x" does not.
    if (!framework::trim(text).empty()) {
        return std::nullopt;
    }
    return cents;
}

// Gives the MIDI note number, with C-1 as 0: "A4" is 12 * (4 + 1) + 9 = 69 and "A#4" is 70. Sharps
// are the only accidentals read. Surrounding spaces are not skipped, so callers trim first where
// they may occur.
std::optional<int> note_number(std::string_view text) noexcept {
    if (text.empty()) {
        return std::nullopt;
    }
    int semitone = 0;
    switch (text.front()) {
        case 'C':
        case 'c': semitone = 0; break;
        case 'D':
        case 'd': semitone = 2; break;
        case 'E':
        case 'e': semitone = 4; break;
        case 'F':
        case 'f': semitone = 5; break;
        case 'G':
        case 'g': semitone = 7; break;
        case 'A':
        case 'a': semitone = 9; break;
        case 'B':
        case 'b': semitone = 11; break;
        default: return std::nullopt;
    }
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '#') {
        semitone += 1;
        text.remove_prefix(1);
    }
    const auto octave = read_whole(text, false);
    if (!octave || !text.empty()) {
        return std::nullopt;
    }
    return static_cast<int>(12 * (*octave + 1) + semitone);
}

// Note 69 is 440 Hz, and every 12 semitones or 1200 cents double the frequency, so "A4, +1200
// cents" gives 880 Hz.
double note_to_hz(int note, double cents) noexcept {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0) * std::pow(2.0, cents / 1200.0);
}

}  // namespace

framework::ValueToText fixed_decimals(int decimals) {
    // decimals is captured by value because the formatter outlives this call.
    return [decimals](float value) {
        return framework::format_fixed(static_cast<double>(value), decimals);
    };
}

// Longer times get fewer decimals: 3 ms prints as "3.00", 30 as "30.0" and 150 as "150".
std::string format_time(float ms) {
    const int decimals = ms < 10.0f ? 2 : (ms < 100.0f ? 1 : 0);
    return framework::format_fixed(static_cast<double>(ms), decimals);
}

std::string format_frequency(float hz) {
    const double v = static_cast<double>(hz);
    // The rounded value picks the unit, so 999.6 prints as "1.0 kHz" while 999.4 stays "999.4 Hz".
    if (std::round(v) < 1000.0) {
        return framework::format_fixed(v, 1) + " Hz";
    }
    return framework::format_fixed(v / 1000.0, 1) + " kHz";
}

std::optional<double> note_frequency(std::string_view text) {
    const auto note = note_number(text);
    if (!note) {
        return std::nullopt;
    }
    return note_to_hz(*note, 0.0);
}

std::optional<float> parse_frequency(std::string_view text) {
    // A comma commits the text to the note form. "1,5" is therefore refused and not read as a
    // decimal number.
    if (const auto comma = text.find(','); comma != std::string_view::npos) {
        const auto note = note_number(framework::trim(text.substr(0, comma)));
        const auto cents = read_cents(text.substr(comma + 1));
        if (!note || !cents) {
            return std::nullopt;
        }
        return static_cast<float>(note_to_hz(*note, static_cast<double>(*cents)));
    }
    if (const auto hz = note_frequency(text)) {
        return static_cast<float>(*hz);
    }
    // Unit letters and spaces are stripped from a copy, because the scaling below still needs the
    // ending of the full text: "2 kHz" leaves "2" here and becomes 2000.
    std::string_view number = text;
    while (!number.empty() &&
           (number.back() == ' ' || number.back() == 'h' || number.back() == 'H' ||
            number.back() == 'k' || number.back() == 'K' || number.back() == 'z' ||
            number.back() == 'Z')) {
        number.remove_suffix(1);
    }
    auto value = framework::parse_decimal(number);
    if (!value) {
        return std::nullopt;
    }
    if (framework::ends_with_ignoring_case(text, "khz")) {
        *value *= 1000.0;
    }
    // The parameter clamps into its range; keep huge typed numbers finite.
    return static_cast<float>(std::fmin(std::fmax(*value, -1e30), 1e30));
}

}  // namespace sorn::plugin
