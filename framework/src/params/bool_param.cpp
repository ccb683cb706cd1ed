/*
 * An on/off parameter held as a set value, a modulation offset and the current value derived from
 * both. The setters store their input and then call refresh_current, which recomputes value_.
 * Floats become on only above 0.5, so exactly 0.5 is off.
 */
#include "sorn/framework/params/bool_param.h"

#include <cmath>

#include "sorn/framework/params/text_format.h"

namespace sorn::framework {

namespace {
// Gives atomicity but no order between the fields: another thread may see a new unmodulated_
// before the matching value_.
constexpr auto kRelaxed = std::memory_order_relaxed;
// Stops the build where an atomic bool would need a hidden lock that could block a reader.
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

BoolParam::BoolParam(std::string_view id, std::string_view name, bool default_value,
                     ParamFlags flags)
    : id_(id),
      name_(name),
      default_(default_value),
      flags_(flags),
      unmodulated_(default_value),
      value_(default_value) {}

float BoolParam::normalized() const noexcept {
    return value() ? 1.0f : 0.0f;
}

float BoolParam::unmodulated_normalized() const noexcept {
    return unmodulated_value() ? 1.0f : 0.0f;
}

float BoolParam::default_normalized() const noexcept {
    return default_ ? 1.0f : 0.0f;
}

float BoolParam::plain_to_normalized(float plain) const noexcept {
    return plain > 0.5f ? 1.0f : 0.0f;
}

float BoolParam::normalized_to_plain(float normalized) const noexcept {
    return normalized > 0.5f ? 1.0f : 0.0f;
}

// Off with offset 0.6 gives 0.6 and reads as on; on with offset -0.5 gives 0.5 and reads as off.
void BoolParam::refresh_current(bool unmodulated, float offset) noexcept {
    const float base = unmodulated ? 1.0f : 0.0f;
    value_.store(base + offset > 0.5f, kRelaxed);
}

void BoolParam::set_value(bool on) noexcept {
    unmodulated_.store(on, kRelaxed);
    refresh_current(on, modulation_.load(kRelaxed));
}

bool BoolParam::set_plain(float plain) noexcept {
    // NaN compares false with 0.5 and would switch the parameter off, so it is refused and the
    // value kept.
    if (std::isnan(plain)) {
        return false;
    }
    set_value(plain > 0.5f);
    return true;
}

void BoolParam::set_normalized(float normalized) noexcept {
    if (std::isnan(normalized)) {
        return;
    }
    set_value(normalized > 0.5f);
}

void BoolParam::set_modulation(float normalized_offset) noexcept {
    // Unlike the setters above, a NaN or infinite offset is not ignored: it clears the modulation
    // to zero.
    const float offset = std::isfinite(normalized_offset) ? normalized_offset : 0.0f;
    modulation_.store(offset, kRelaxed);
    // Starts from the unmodulated value, so offsets replace each other instead of adding up, and
    // an offset of zero brings back the set value.
    refresh_current(unmodulated_value(), offset);
}

std::string BoolParam::normalized_to_text(float normalized, bool) const {
    return normalized > 0.5f ? "On" : "Off";
}

std::string BoolParam::plain_to_text(float plain, bool) const {
    return plain > 0.5f ? "On" : "Off";
}

// Any text other than "on" or "true", even empty text, reads as off, so the result always holds a
// value.
std::optional<float> BoolParam::text_to_normalized(std::string_view text) const {
    const std::string_view t = trim(text);
    return equals_ignoring_case(t, "on") || equals_ignoring_case(t, "true") ? 1.0f : 0.0f;
}

}  // namespace sorn::framework
