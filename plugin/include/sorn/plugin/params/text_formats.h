#pragma once
// Sorn's value texts and typed-text readers, as hooks for the framework's
// float parameters. Plain values in, texts without the unit out. All of these
// allocate: main and GUI threads only.

#include <optional>
#include <string>
#include <string_view>

#include "sorn/framework/params/float_param.h"

namespace sorn::plugin {

// Exactly `decimals` digits after the point; never a negative zero.
[[nodiscard]] framework::ValueToText fixed_decimals(int decimals);

// Milliseconds: two decimals below 10, one below 100, none from 100 upward,
// chosen from the value before rounding ("3.00", "50.0", "150").
[[nodiscard]] std::string format_time(float ms);

// Hertz: "150.0 Hz" while the value rounds to less than 1000, else kHz with
// one decimal ("1.0 kHz", "12.0 kHz").
[[nodiscard]] std::string format_frequency(float hz);

// A typed frequency: a note name ("A4", "c#-1"), a note name with cents
// ("A4, +1200 cents"), or a number of hertz with optional h/k/z letters,
// times 1000 when the text ends in "khz" in any case. nullopt refuses it.
// The text is expected trimmed.
[[nodiscard]] std::optional<float> parse_frequency(std::string_view text);

// Frequency of a note name (letter, optional '#', whole octave, A4 = 440 Hz),
// or nullopt when the whole text is not one.
[[nodiscard]] std::optional<double> note_frequency(std::string_view text);

}  // namespace sorn::plugin
