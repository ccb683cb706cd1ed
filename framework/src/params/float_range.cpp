/*
 * Maps plain values to the range 0 to 1 and back, bending the scale by a power when factor is not
 * 1. The arithmetic is done in double, and the float forms narrow the results of the wide ones.
 */
#include "sorn/framework/params/float_range.h"

#include <algorithm>
#include <cmath>

namespace sorn::framework {

float FloatRange::clamp(float plain) const noexcept {
    return std::clamp(plain, min, max);
}

double FloatRange::normalize_wide(float plain) const noexcept {
    // An empty range maps to 0 instead of dividing by zero.
    if (!(max > min)) {
        return 0.0;
    }
    const double x = static_cast<double>(clamp(plain));
    const double lo = static_cast<double>(min);
    double n = (x - lo) / (static_cast<double>(max) - lo);
    if (factor != 1.0f) {
        // For a range of 0 to 100 and a factor of 0.5, plain 25 gives 0.25 and then 0.5;
        // unnormalize_wide squares 0.5 to return to 25.
        n = std::pow(n, static_cast<double>(factor));
    }
    return std::clamp(n, 0.0, 1.0);
}

float FloatRange::normalize(float plain) const noexcept {
    return std::clamp(static_cast<float>(normalize_wide(plain)), 0.0f, 1.0f);
}

double FloatRange::unnormalize_wide(double normalized) const noexcept {
    double n = std::clamp(normalized, 0.0, 1.0);
    if (factor != 1.0f) {
        n = std::pow(n, 1.0 / static_cast<double>(factor));
    }
    const double lo = static_cast<double>(min);
    return lo + (static_cast<double>(max) - lo) * n;
}

float FloatRange::unnormalize(float normalized) const noexcept {
    return clamp(static_cast<float>(unnormalize_wide(static_cast<double>(normalized))));
}

float FloatRange::snap(float plain, float step) const noexcept {
    if (!(step > 0.0f)) {
        return plain;
    }
    const double s = static_cast<double>(step);
    // Steps count from zero, not from min, and the clamp catches a multiple beyond either end.
    return clamp(static_cast<float>(std::round(static_cast<double>(plain) / s) * s));
}

}  // namespace sorn::framework
