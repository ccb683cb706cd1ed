/*
 * Holds a parameter whose value is one of a list of text variants, kept as an index and offered to
 * callers as a float from 0 to 1. Setters store the unmodulated index first, then
 * refresh_current() derives the current index from it and the stored offset, so modulation leaves
 * the unmodulated value alone. Conversions scale by step_count(), the last valid index, which
 * spreads the variants evenly. The atomics are relaxed, so a reader may see the two indices from
 * different updates.
 */
#include "sorn/framework/params/choice_param.h"

#include <algorithm>
#include <cmath>

#include "sorn/framework/params/text_format.h"

namespace sorn::framework {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
}  // namespace

// A default past the end becomes the last variant. The empty case is tested first because size() -
// 1 would wrap around. unmodulated_ and index_ copy default_, so default_ has to be declared
// before them in the class.
ChoiceParam::ChoiceParam(std::string_view id, std::string_view name,
                         std::span<const std::string_view> variants, std::uint32_t default_index,
                         ParamFlags flags)
    : id_(id),
      name_(name),
      variants_(variants.begin(), variants.end()),
      default_(variants.empty()
                   ? 0
                   : std::min(default_index, static_cast<std::uint32_t>(variants.size() - 1))),
      flags_(flags),
      unmodulated_(default_),
      index_(default_) {}

std::uint32_t ChoiceParam::step_count() const noexcept {
    return variants_.empty() ? 0 : static_cast<std::uint32_t>(variants_.size() - 1);
}

std::uint32_t ChoiceParam::index_from_normalized(float normalized) const noexcept {
    const double n = static_cast<double>(std::clamp(normalized, 0.0f, 1.0f));
    // With four variants step_count() is 3, so 0.5 becomes 1.5 and rounds to index 2.
    return static_cast<std::uint32_t>(std::round(n * static_cast<double>(step_count())));
}

float ChoiceParam::normalized_from_index(std::uint32_t index) const noexcept {
    const std::uint32_t last = step_count();
    // With one variant or none there is no span to divide by.
    if (last == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(std::min(index, last)) /
                              static_cast<double>(last));
}

float ChoiceParam::normalized() const noexcept {
    return normalized_from_index(index());
}

float ChoiceParam::unmodulated_normalized() const noexcept {
    return normalized_from_index(unmodulated_index());
}

float ChoiceParam::default_normalized() const noexcept {
    return normalized_from_index(default_);
}

float ChoiceParam::plain_to_normalized(float plain) const noexcept {
    // A number has to be returned here, so NaN maps to the first position; set_plain() can refuse
    // it instead.
    if (std::isnan(plain)) {
        return 0.0f;
    }
    const float last = static_cast<float>(step_count());
    return normalized_from_index(
        static_cast<std::uint32_t>(std::round(std::clamp(plain, 0.0f, last))));
}

float ChoiceParam::normalized_to_plain(float normalized) const noexcept {
    if (std::isnan(normalized)) {
        return 0.0f;
    }
    return static_cast<float>(index_from_normalized(normalized));
}

void ChoiceParam::refresh_current(std::uint32_t unmodulated, float offset) noexcept {
    if (offset == 0.0f) {
        index_.store(unmodulated, kRelaxed);
        return;
    }
    // The offset is added on the normalized scale and rounded back to an index. With four variants
    // and index 1, an offset of 0.25 gives 0.583 and index 2, while 0.1 gives 0.433 and stays at
    // 1.
    index_.store(index_from_normalized(normalized_from_index(unmodulated) + offset), kRelaxed);
}

void ChoiceParam::set_index(std::uint32_t index) noexcept {
    const std::uint32_t i = std::min(index, step_count());
    unmodulated_.store(i, kRelaxed);
    refresh_current(i, modulation_.load(kRelaxed));
}

bool ChoiceParam::set_plain(float plain) noexcept {
    if (std::isnan(plain)) {
        return false;
    }
    const float last = static_cast<float>(step_count());
    set_index(static_cast<std::uint32_t>(std::round(std::clamp(plain, 0.0f, last))));
    return true;
}

void ChoiceParam::set_normalized(float normalized) noexcept {
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(normalized)) {
        return;
    }
    set_index(index_from_normalized(normalized));
}

void ChoiceParam::set_modulation(float normalized_offset) noexcept {
    // A NaN or infinite offset counts as no modulation. The result is stored so that a later
    // set_index() applies it too.
    const float offset = std::isfinite(normalized_offset) ? normalized_offset : 0.0f;
    modulation_.store(offset, kRelaxed);
    refresh_current(unmodulated_index(), offset);
}

std::string ChoiceParam::normalized_to_text(float normalized, bool) const {
    if (variants_.empty()) {
        return {};
    }
    return variants_[std::min<std::size_t>(index_from_normalized(normalized),
                                           variants_.size() - 1)];
}

std::string ChoiceParam::plain_to_text(float plain, bool with_unit) const {
    return normalized_to_text(plain_to_normalized(plain), with_unit);
}

// The match is exact and case-sensitive once the input is trimmed; with duplicate variants the
// first one wins.
std::optional<float> ChoiceParam::text_to_normalized(std::string_view text) const {
    const std::string_view t = trim(text);
    for (std::size_t i = 0; i < variants_.size(); ++i) {
        if (variants_[i] == t) {
            return normalized_from_index(static_cast<std::uint32_t>(i));
        }
    }
    return std::nullopt;
}

}  // namespace sorn::framework
