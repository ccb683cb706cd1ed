/*
 * Moves settings between live parameters, plain floats keyed by id, and the typed values of a
 * saved state. `current` takes the snapshot that `state_of` turns into saved parameters by way of
 * `saved`; `plain_of` reads one such value back, and `apply_as_one_gesture` sends a set of plain
 * values to the host. Only `current` filters by `in_preset`: the others act on whatever ids the
 * map holds and skip ids without an entry.
 */
#include "setting_values.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "sorn/plugin/params/current_preset.h"

namespace sorn::plugin::settings {

// Reads the unmodulated value, so modulation in progress does not end up in the snapshot.
Values current(std::span<const framework::ParamEntry> entries) {
    Values values;
    for (const framework::ParamEntry& entry : entries)
        if (in_preset(entry.id))
            values.emplace(std::string(entry.id), entry.param->unmodulated_plain());
    return values;
}

// The kind picks the variant's alternative, which `plain_of` later checks: a Choice at 2.6 is
// stored as the integer 3.
framework::SavedValue saved(const framework::Param& param, float plain) {
    switch (param.kind()) {
        case framework::ParamKind::Bool: return plain > 0.5f;
        case framework::ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case framework::ParamKind::Float: break;
    }
    return plain;
}

std::optional<float> plain_of(const framework::Param& param, const framework::SavedValue& value) {
    switch (param.kind()) {
        case framework::ParamKind::Float:
            // NaN would pass through the clamp unchanged, and an infinity is refused rather than
            // pinned to an end.
            if (const float* f = std::get_if<float>(&value); f != nullptr && std::isfinite(*f)) {
                const float lo = param.normalized_to_plain(0.0f);
                // The ends are ordered below because `std::clamp` needs low <= high, even if the
                // mapping descends.
                const float hi = param.normalized_to_plain(1.0f);
                return std::clamp(*f, std::min(lo, hi), std::max(lo, hi));
            }
            return std::nullopt;
        case framework::ParamKind::Bool:
            if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0f : 0.0f;
            return std::nullopt;
        case framework::ParamKind::Choice: {
            // The step count serves as the highest index: with 3, a saved 7 becomes 3 and -1
            // becomes 0.
            const auto last = static_cast<std::int32_t>(param.step_count());
            if (const auto* i = std::get_if<std::int32_t>(&value))
                return static_cast<float>(std::clamp(*i, 0, last));
            if (const auto* s = std::get_if<std::string>(&value))
                if (const auto n = param.text_to_normalized(*s))
                    return param.normalized_to_plain(*n);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

framework::SavedState state_of(std::span<const framework::ParamEntry> entries,
                               const Values& values) {
    framework::SavedState state;
    for (const framework::ParamEntry& entry : entries)
        if (const auto found = values.find(entry.id); found != values.end())
            state.params.emplace(std::string(entry.id), saved(*entry.param, found->second));
    return state;
}

std::size_t apply_as_one_gesture(std::span<const framework::ParamEntry> entries,
                                 const Values& values, framework::ParamSetter& setter) {
    struct Change {
        const framework::Param* param;
        float plain;
    };
    // Collected before the first set, so every comparison sees the values from before the edit.
    std::vector<Change> changes;
    for (const framework::ParamEntry& entry : entries) {
        const auto found = values.find(entry.id);
        if (found != values.end() && found->second != entry.param->unmodulated_plain())
            changes.push_back({entry.param, found->second});
    }
    // Every gesture opens before any value is set and closes after the last, so they all overlap.
    for (const Change& c : changes)
        setter.begin_edit(*c.param);
    for (const Change& c : changes)
        setter.set_plain(*c.param, c.plain);
    for (const Change& c : changes)
        setter.end_edit(*c.param);
    return changes.size();
}

std::optional<std::string> take(std::map<std::string, std::string>& fields, std::string_view key) {
    const auto found = fields.find(std::string(key));
    if (found == fields.end()) return std::nullopt;
    // Moved out first, since erasing destroys the node.
    std::string value = std::move(found->second);
    fields.erase(found);
    return value;
}

}  // namespace sorn::plugin::settings
