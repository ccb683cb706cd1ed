#pragma once
// The panel's number texts, from the frame's snapshot and the parameters:
// fixed decimals, hyphen-minus, no thousands separator, never "-0.00".
// GUI thread (they allocate).

#include <optional>
#include <string>

namespace sorn::dsp {
struct ChainSettings;
}
namespace sorn::plugin {
class ParameterSet;
}

namespace sorn::editor {

// value with exactly `decimals` digits after the point, rounded; a value
// that rounds to zero is written without a sign.
std::string fixed_text(double value, int decimals);

// The same with the sign always written, except on a zero: "+6.0", "0.0".
std::string signed_text(double value, int decimals);

// A reduction in dB, never negative: "−3.5" with its U+2212 minus, and a
// reduction that rounds to zero (or a NaN) as "0.0" without a sign.
std::string reduction_text(double db, int decimals);

// The Level card's rows.
struct LevelReadouts {
    std::string untouched;  // "-1.50 dBFS": the threshold
    std::string ceiling;    // "-0.50 dBFS": threshold + buffer
    std::string at_output;  // "at the output -2.50 ·": the ceiling after the output gain
};
LevelReadouts level_readouts(const dsp::ChainSettings& s, const plugin::ParameterSet& params);

// "-1.5 → 4.5 dBFS": the first and last threshold of the cascade, while the
// "Topology" parameter is "Cascade"; none otherwise.
std::optional<std::string> cascade_note(const dsp::ChainSettings& s,
                                        const plugin::ParameterSet& params);

}  // namespace sorn::editor
