/*
 * Small helpers that format numbers, trim and parse typed text, and compare strings. They do not
 * depend on the C locale, so the decimal separator is a point whatever the user's settings.
 */
#include "sorn/framework/params/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace sorn::framework {

namespace {

bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Folds ASCII letters alone; other bytes, such as those of UTF-8 letters, must match exactly.
char lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string format_fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    }
    // 310 integer digits is the most a finite double can have.
    std::array<char, 400> buf{};
    // The sign, point and decimals have to fit in what the integer digits leave of the buffer.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, decimals);
    std::string text(buf.data(), res.ptr);
    // Rounding a small negative value (or -0 itself) gives "-0.00"; a sign on
    // a zero tells the user nothing.
    if (!text.empty() && text.front() == '-' &&
        text.find_first_not_of("0.", 1) == std::string::npos) {
        // With two decimals, -0.004 prints as "-0.00" and becomes "0.00", while "-0.01" keeps its
        // sign.
        text.erase(0, 1);
    }
    return text;
}

// The result is a view into the caller's text, so it is valid as long as that text is.
std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<double> parse_decimal(std::string_view text) noexcept {
    // from_chars does not accept a leading plus, so it is removed here. The second check keeps
    // "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    // Leading spaces are not skipped and the end pointer must reach the end of the text, so
    // callers trim first and "12x" is refused.
    const auto res = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which are not decimal numbers.
    if (res.ec != std::errc{} || res.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) noexcept {
    // The size test comes first because the subtraction would wrap for a longer suffix. An empty
    // suffix matches.
    return text.size() >= suffix.size() &&
           equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace sorn::framework
