/*
 * Holds a continuous parameter as two pairs of atomics: the stored value, plain and normalized,
 * and the current value, which adds the modulation offset. The setters write the stored side and
 * then call refresh_current, which derives the current pair from it. Typed text takes its own path
 * through text_to_plain and snap_typed, and the host's double-precision values go through
 * plain_to_host_normalized and plain_named_by_host. The accesses are relaxed, so each value is
 * read whole, but a reader may catch a pair between its two stores.
 */
#include "sorn/framework/params/float_param.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "sorn/framework/params/text_format.h"

namespace sorn::framework {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// std::to_chars without a format writes the fewest digits that read back as the same float, so
// 0.01f becomes "0.01".
std::string shortest_text(float value) {
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return {buf.data(), res.ptr};
}

}  // namespace

// The normalized default is computed from the member default_plain_, and the atomics and the
// smoother start from both, so the defaults must be declared before them in the class: members
// initialise in declaration order.
FloatParam::FloatParam(FloatParamOptions options)
    : id_(options.id),
      name_(options.name),
      unit_(options.unit),
      range_(options.range),
      step_(options.step),
      default_plain_(options.range.clamp(options.default_value)),
      default_normalized_(options.range.normalize(default_plain_)),
      flags_(options.flags),
      to_text_(std::move(options.to_text)),
      from_text_(std::move(options.from_text)),
      hint_what_(options.hint_what),
      hint_forms_(options.hint_forms),
      unmodulated_normalized_(default_normalized_),
      unmodulated_plain_(default_plain_),
      normalized_(default_normalized_),
      plain_(default_plain_),
      smoother_(options.smoothing_ms, default_plain_) {
    if (step_ > 0.0f) {
        // Going through the text gives the double nearest to 0.01 for a step of 0.01f, where a
        // plain cast would give about 0.0099999998. The cast serves only if the text does not
        // parse.
        decimal_step_ = parse_decimal(shortest_text(step_)).value_or(static_cast<double>(step_));
    }
}

float FloatParam::normalized() const noexcept {
    return normalized_.load(kRelaxed);
}

float FloatParam::unmodulated_normalized() const noexcept {
    return unmodulated_normalized_.load(kRelaxed);
}

float FloatParam::default_normalized() const noexcept {
    return default_normalized_;
}

float FloatParam::plain_to_normalized(float plain) const noexcept {
    return range_.normalize(plain);
}

float FloatParam::normalized_to_plain(float normalized) const noexcept {
    return range_.snap(range_.unnormalize(normalized), step_);
}

float FloatParam::plain() const noexcept {
    return plain_.load(kRelaxed);
}

float FloatParam::unmodulated_plain() const noexcept {
    return unmodulated_plain_.load(kRelaxed);
}

void FloatParam::refresh_current(float unmodulated_n, float offset) noexcept {
    if (offset == 0.0f) {
        // Unmodulated, the current value is exactly the stored one: a plain
        // value set from a saved state is not re-snapped.
        normalized_.store(unmodulated_n, kRelaxed);
        plain_.store(unmodulated_plain_.load(kRelaxed), kRelaxed);
        return;
    }
    // The offset adds on the normalized scale, so a range's curve applies to it too; a stored 0.9
    // with an offset of 0.3 stops at 1.
    const float n = std::clamp(unmodulated_n + offset, 0.0f, 1.0f);
    normalized_.store(n, kRelaxed);
    plain_.store(normalized_to_plain(n), kRelaxed);
}

// A value outside the range is clamped, but one between steps is kept as it is. NaN changes
// nothing and returns false.
bool FloatParam::set_plain(float plain) noexcept {
    if (std::isnan(plain)) {
        return false;
    }
    const float x = range_.clamp(plain);
    const float n = range_.normalize(x);
    // The stored pair goes first: with no modulation, refresh_current reads unmodulated_plain_
    // back.
    unmodulated_plain_.store(x, kRelaxed);
    unmodulated_normalized_.store(n, kRelaxed);
    refresh_current(n, modulation_.load(kRelaxed));
    return true;
}

void FloatParam::set_normalized(float normalized) noexcept {
    if (std::isnan(normalized)) {
        return;
    }
    // The normalized position is kept as given while the plain value is snapped, so the two may
    // differ by a fraction of a step.
    const float n = std::clamp(normalized, 0.0f, 1.0f);
    unmodulated_plain_.store(normalized_to_plain(n), kRelaxed);
    unmodulated_normalized_.store(n, kRelaxed);
    refresh_current(n, modulation_.load(kRelaxed));
}

void FloatParam::set_modulation(float normalized_offset) noexcept {
    // A NaN or infinite offset counts as no modulation; NaN would otherwise spread into the
    // current pair.
    const float offset = std::isfinite(normalized_offset) ? normalized_offset : 0.0f;
    modulation_.store(offset, kRelaxed);
    refresh_current(unmodulated_normalized_.load(kRelaxed), offset);
}

std::string FloatParam::normalized_to_text(float normalized, bool with_unit) const {
    return plain_to_text(normalized_to_plain(normalized), with_unit);
}

std::string FloatParam::plain_to_text(float plain, bool with_unit) const {
    std::string text = to_text_ ? to_text_(plain) : shortest_text(plain);
    if (with_unit) {
        text += unit_;
    }
    return text;
}

std::optional<float> FloatParam::text_to_normalized(std::string_view text) const {
    const auto plain = text_to_plain(text);
    return plain ? std::optional<float>(range_.normalize(*plain)) : std::nullopt;
}

std::optional<float> FloatParam::text_to_plain(std::string_view text) const {
    const std::string_view trimmed = trim(text);
    std::optional<double> value;
    // A custom parser gets the trimmed text with any unit still on it; only the default path
    // strips the unit. An empty result from either ends as nullopt.
    if (from_text_) {
        if (const auto plain = from_text_(trimmed)) {
            value = static_cast<double>(*plain);
        }
    } else {
        std::string_view number = trimmed;
        // The unit must match exactly, including any space it begins with, since plain_to_text
        // appends it without adding one.
        if (!unit_.empty() && number.ends_with(unit_)) {
            number.remove_suffix(unit_.size());
        }
        value = parse_decimal(number);
    }
    if (!value || std::isnan(*value)) {
        return std::nullopt;
    }
    return snap_typed(*value);
}

float FloatParam::snap_typed(double value) const noexcept {
    // Clamped in double first: a typed 1e300 must not become infinity.
    double x = std::clamp(value, static_cast<double>(range_.min), static_cast<double>(range_.max));
    if (decimal_step_ > 0.0) {
        // On the step's decimal grid, so that a typed 7.3 dB is the float
        // 7.3, where a multiple of the float 0.01 would be 7.2999997; + 0.0
        // turns a negative zero positive.
        x = std::round(x / decimal_step_) * decimal_step_ + 0.0;
    }
    // Rounding to the grid can leave the range: with a maximum of 1 and a step of 0.6, a typed 1
    // rounds to 1.2 and is clamped back to 1.
    return range_.clamp(static_cast<float>(x));
}

double FloatParam::plain_to_host_normalized(float plain) const noexcept {
    return range_.normalize_wide(plain);
}

// Answers only when the number is exactly the host form of some plain value: the candidate must
// map back to the identical double. It must also lie on the step's grid, either the decimal one
// used for typed text or the float one used by snap, because a stored value can come from both.
std::optional<float> FloatParam::plain_named_by_host(double normalized) const noexcept {
    const auto plain = range_.clamp(static_cast<float>(range_.unnormalize_wide(normalized)));
    if (range_.normalize_wide(plain) != normalized ||
        (snap_typed(plain) != plain && range_.snap(plain, step_) != plain)) {
        return std::nullopt;
    }
    return plain;
}

void FloatParam::reset_smoother(float sample_rate) noexcept {
    smoother_.request_reset(sample_rate);
}

}  // namespace sorn::framework
