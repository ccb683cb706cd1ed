#pragma once
// Locale-independent number texts shared by the parameter kinds and by the
// products' own text hooks. All of these allocate: main and GUI threads only.

#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

// value with exactly `decimals` digits after the point, correctly rounded,
// never "-0.00": a value that rounds to zero is written without a sign.
[[nodiscard]] std::string format_fixed(double value, int decimals);

// Removes leading and trailing ASCII whitespace.
[[nodiscard]] std::string_view trim(std::string_view text) noexcept;

// The whole text must be a finite decimal number (an optional sign, digits,
// an optional fraction and exponent); anything else, surrounding spaces
// included, gives nullopt.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text) noexcept;

// ASCII letter case folding, for texts compared without regard to case.
[[nodiscard]] bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) noexcept;

}  // namespace sorn::framework
