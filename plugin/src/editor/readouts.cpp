/*
 * Formats levels for the editor's labels and derives the few that have to be computed from the
 * chain's settings. Every text goes through fixed_text, and signs are decided on the rounded text
 * rather than on the value, so what rounds to zero shows no sign.
 */
#include "sorn/editor/readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sorn/dsp/chain_settings.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

std::string fixed_text(double value, int decimals) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (n <= 0) return {};
    // snprintf returns the length it wanted, which can exceed the buffer; the cap keeps to the 63
    // characters that were written.
    std::string text(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
    // "-0.00" for a small negative value, or a negative zero.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string signed_text(double value, int decimals) {
    const std::string text = fixed_text(value, decimals);
    // 1.5 with two decimals becomes "+1.50", while 0.004 reads "0.00" and gets no plus.
    const bool plus = text.front() != '-' && text.find_first_not_of("0.") != std::string::npos;
    return plus ? "+" + text : text;
}

// Takes the reduction as a positive amount: 3.2 gives "−3.2". Negative values and NaN fail the
// test and read as zero.
std::string reduction_text(double db, int decimals) {
    // max() would keep a negative zero, and the minus is ours to write.
    const std::string text = fixed_text(db > 0.0 ? db : 0.0, decimals);
    return text.find_first_not_of("0.") == std::string::npos ? text : "\u2212" + text;
}

LevelReadouts level_readouts(const dsp::ChainSettings& s, const plugin::ParameterSet& params) {
    // Both are linear amplitudes, so they are added before the logarithm: 0.5 + 0.5 gives 0 dBFS.
    const double ceiling = 20.0 * std::log10(s.threshold + s.width);
    // Read from the parameters: the ceiling as it leaves the plug-in.
    const double gain = params.out_follow.value() ? -static_cast<double>(params.buffer.plain())
                                                  : static_cast<double>(params.output.plain());
    return LevelReadouts{fixed_text(20.0 * std::log10(s.threshold), 2) + " dBFS",
                         fixed_text(ceiling, 2) + " dBFS",
                         "at the output " + fixed_text(ceiling + gain, 2) + " ·"};
}

std::optional<std::string> cascade_note(const dsp::ChainSettings& s,
                                        const plugin::ParameterSet& params) {
    if (params.topology_value() != dsp::Topology::Cascade) return std::nullopt;
    // The step ratio applies twice: a threshold of 0.5 with a ratio of 0.5 ends at 0.125, shown as
    // "-6.0 → -18.1 dBFS".
    const double last = s.threshold * s.residual.step_ratio * s.residual.step_ratio;
    return fixed_text(20.0 * std::log10(s.threshold), 1) + " → " +
           fixed_text(20.0 * std::log10(last), 1) + " dBFS";
}

}  // namespace sorn::editor
