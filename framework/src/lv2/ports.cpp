/*
 * Lays out a product's parameters and audio channels as one run of port indices, and translates
 * values between a parameter's plain scale and what its control port carries. restates builds on
 * plain_from_port, so its comparison sees the same inversion and rounding as a conversion. The
 * remaining functions derive URIs, symbols and names from a base text, and nothing here keeps
 * state between calls.
 */
#include "ports.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sorn::framework::lv2 {

// Each block starts where the one before it ends: 10 parameters with stereo in and out give
// latency 10, audio_in 11, audio_out 13 and count 15. Without inputs, audio_in equals audio_out,
// so check inputs before using audio_in.
PortMap port_map(std::size_t param_count, const AudioLayout& layout) {
    PortMap map;
    map.params = static_cast<std::uint32_t>(param_count);
    map.latency = map.params;
    map.audio_in = map.latency + 1;
    map.inputs = layout.main_inputs;
    map.audio_out = map.audio_in + map.inputs;
    map.outputs = layout.main_outputs;
    map.count = map.audio_out + map.outputs;
    return map;
}

bool is_enable_port(const Param& param) noexcept {
    return param.kind() == ParamKind::Bool && param.flags().bypass;
}

float port_value(const Param& param, float plain) noexcept {
    if (is_enable_port(param)) {
        return plain > 0.5f ? 0.0f : 1.0f;
    }
    return plain;
}

float plain_from_port(const Param& param, float port) noexcept {
    switch (param.kind()) {
        case ParamKind::Bool: {
            // LV2 toggles: anything above zero is on.
            const bool on = port > 0.0f;
            // The inequality acts as an exclusive or: port 1 gives plain 0 for the bypass switch
            // and plain 1 for other booleans.
            return (on != is_enable_port(param)) ? 1.0f : 0.0f;
        }
        // Rounded but not clamped, so the index may still lie outside the parameter's choices.
        case ParamKind::Choice: return std::round(port);
        case ParamKind::Float: break;
    }
    return port;
}

bool restates(const Param& param, float port) noexcept {
    if (std::isnan(port)) {
        return true;  // nothing to apply
    }
    const float current = param.unmodulated_plain();
    const float wanted = plain_from_port(param, port);
    if (param.kind() != ParamKind::Float) {
        return std::lround(wanted) == std::lround(current);
    }
    // As set_plain would store it: clamped into the range.
    const float lo = param.normalized_to_plain(0.0f);
    const float hi = param.normalized_to_plain(1.0f);
    // std::clamp needs its bounds in order, hence min and max in case the range runs downwards.
    const float clamped = std::clamp(wanted, std::min(lo, hi), std::max(lo, hi));
    if (clamped == current) {
        return true;
    }
    const float magnitude = std::max(std::fabs(clamped), std::fabs(current));
    // The tolerance is relative: at 1000 a difference of about 0.01 still counts as the same,
    // while against a current value of 0 a nonzero one is a change.
    return std::fabs(clamped - current) <= magnitude * 1e-5f;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::string plugin_uri(std::string_view base, const AudioLayout& layout) {
    return std::string(base) + "#" + lower(layout.name);
}

std::string ui_uri(std::string_view base) {
    return std::string(base) + "#ui";
}

std::string state_key_uri(std::string_view base) {
    return std::string(base) + "#state";
}

std::string audio_symbol(std::string_view prefix, std::uint32_t channel, std::uint32_t channels) {
    std::string symbol(prefix);
    if (channels == 1) return symbol;
    if (channels == 2) return symbol + (channel == 0 ? "_l" : "_r");
    return symbol + "_" + std::to_string(channel + 1);
}

std::string audio_name(std::string_view port_name, std::uint32_t channel, std::uint32_t channels) {
    std::string name(port_name);
    if (channels == 1) return name;
    if (channels == 2) return name + (channel == 0 ? " L" : " R");
    return name + " " + std::to_string(channel + 1);
}

}  // namespace sorn::framework::lv2
