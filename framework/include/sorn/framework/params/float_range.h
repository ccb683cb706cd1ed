#pragma once
// The range of a float parameter and its mapping to the host's 0..1.
//   linear:  n = (x - min) / (max - min)
//   skewed:  n = ((x - min) / (max - min))^factor; a factor below 1 gives the
//            lower part of the range more of a control's travel.
// Plain values are clamped into [min, max] before normalizing, normalized
// values into [0, 1] before mapping back. Pure functions: any thread.

namespace sorn::framework {

struct FloatRange {
    float min = 0.0f;
    float max = 1.0f;
    float factor = 1.0f;  // 1 is linear

    [[nodiscard]] static constexpr FloatRange linear(float lo, float hi) noexcept {
        return {lo, hi, 1.0f};
    }
    [[nodiscard]] static constexpr FloatRange skewed(float lo, float hi, float skew) noexcept {
        return {lo, hi, skew};
    }

    [[nodiscard]] float clamp(float plain) const noexcept;
    [[nodiscard]] float normalize(float plain) const noexcept;
    [[nodiscard]] float unnormalize(float normalized) const noexcept;
    // The same in double, before any narrowing: a host that keeps values in
    // double carries a plain float value through these and back exactly.
    [[nodiscard]] double normalize_wide(float plain) const noexcept;
    [[nodiscard]] double unnormalize_wide(double normalized) const noexcept;
    // Rounds to the nearest multiple of step (halves away from zero), then
    // clamps into the range. A step of 0 or less leaves the value as it is.
    [[nodiscard]] float snap(float plain, float step) const noexcept;
};

}  // namespace sorn::framework
