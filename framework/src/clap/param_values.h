#pragma once
// CLAP's value space: a float parameter's CLAP value is its normalized value
// (0 to 1); a discrete parameter's is its whole step number (0 to the step
// count), so value = normalized * step count both ways.

#include <cmath>

#include "sorn/framework/params/param.h"

namespace sorn::framework::clap {

inline double clap_max_value(const Param& param) noexcept {
    const auto steps = param.step_count();
    return steps == 0 ? 1.0 : static_cast<double>(steps);
}

inline double to_clap_value(const Param& param, double normalized) noexcept {
    const auto steps = param.step_count();
    if (steps == 0) {
        return normalized;
    }
    return std::round(normalized * steps);
}

// In double: a host's value is compared with ours before it is narrowed.
inline double from_clap_value(const Param& param, double value) noexcept {
    const auto steps = param.step_count();
    return steps == 0 ? value : value / steps;
}

}  // namespace sorn::framework::clap
