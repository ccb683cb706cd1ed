#include "sorn/plugin/params/current_preset.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "sorn/framework/log/logger.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

namespace {

// The plain value a saved value gives this parameter, clamped into its
// range as the parameter's set_plain stores it; nullopt when it does not fit.
std::optional<float> plain_of(const framework::Param& param, const framework::SavedValue& value) {
    switch (param.kind()) {
        case framework::ParamKind::Float:
            if (const float* f = std::get_if<float>(&value); f != nullptr && std::isfinite(*f)) {
                const float lo = param.normalized_to_plain(0.0f);
                const float hi = param.normalized_to_plain(1.0f);
                return std::clamp(*f, std::min(lo, hi), std::max(lo, hi));
            }
            return std::nullopt;
        case framework::ParamKind::Bool:
            if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0f : 0.0f;
            return std::nullopt;
        case framework::ParamKind::Choice: {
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

framework::SavedValue saved(const framework::Param& param, float plain) {
    switch (param.kind()) {
        case framework::ParamKind::Bool: return plain > 0.5f;
        case framework::ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case framework::ParamKind::Float: break;
    }
    return plain;
}

}  // namespace

bool in_preset(std::string_view id) noexcept {
    return id != "bypass" && id != "listen";
}

CurrentPreset::CurrentPreset(std::span<const framework::ParamEntry> entries,
                             std::string default_name)
    : entries_(entries), default_name_(std::move(default_name)), name_(default_name_) {
    values_ = defaults();
}

CurrentPreset::Values CurrentPreset::defaults() const {
    Values values;
    for (const framework::ParamEntry& entry : entries_)
        if (in_preset(entry.id))
            values.emplace(std::string(entry.id), entry.param->default_plain());
    return values;
}

CurrentPreset::Values CurrentPreset::current() const {
    Values values;
    for (const framework::ParamEntry& entry : entries_)
        if (in_preset(entry.id))
            values.emplace(std::string(entry.id), entry.param->unmodulated_plain());
    return values;
}

CurrentPreset::Values CurrentPreset::values_of(const framework::SavedState& state) const {
    Values values = defaults();
    for (const framework::ParamEntry& entry : entries_) {
        const auto slot = values.find(entry.id);
        if (slot == values.end()) continue;
        const auto found = state.params.find(std::string(entry.id));
        if (found == state.params.end()) continue;
        if (const auto plain = plain_of(*entry.param, found->second)) slot->second = *plain;
    }
    return values;
}

std::string CurrentPreset::name() const {
    const std::scoped_lock lock(mutex_);
    return name_;
}

bool CurrentPreset::modified() const {
    const std::scoped_lock lock(mutex_);
    for (const framework::ParamEntry& entry : entries_) {
        const auto found = values_.find(entry.id);
        if (found != values_.end() && found->second != entry.param->unmodulated_plain())
            return true;
    }
    return false;
}

void CurrentPreset::set(std::string name, const framework::SavedState& state) {
    Values values = values_of(state);
    const std::scoped_lock lock(mutex_);
    name_ = std::move(name);
    values_ = std::move(values);
}

void CurrentPreset::set_from_parameters(std::string name) {
    Values values = current();
    const std::scoped_lock lock(mutex_);
    name_ = std::move(name);
    values_ = std::move(values);
}

void CurrentPreset::rename(std::string name) {
    const std::scoped_lock lock(mutex_);
    name_ = std::move(name);
}

void CurrentPreset::save(std::map<std::string, std::string>& fields) const {
    const Values fresh = defaults();
    const std::scoped_lock lock(mutex_);
    if (name_ == default_name_ && values_ == fresh) return;
    fields.insert_or_assign(std::string(kPresetNameField), name_);
    framework::SavedState state;
    for (const framework::ParamEntry& entry : entries_)
        if (const auto found = values_.find(entry.id); found != values_.end())
            state.params.emplace(std::string(entry.id), saved(*entry.param, found->second));
    fields.insert_or_assign(std::string(kPresetParamsField), framework::encode(state));
}

std::map<std::string, std::string> CurrentPreset::load(
    const std::map<std::string, std::string>& fields) {
    std::map<std::string, std::string> rest = fields;
    const auto take = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = rest.find(std::string(key));
        if (found == rest.end()) return std::nullopt;
        std::string value = std::move(found->second);
        rest.erase(found);
        return value;
    };
    const auto name = take(kPresetNameField);
    const auto params = take(kPresetParamsField);
    std::optional<framework::SavedState> decoded;
    if (params) decoded = framework::decode(*params);
    if (name && !name->empty() && decoded) {
        set(*name, *decoded);
        return rest;
    }
    if (name || params) {
        framework::log_warn(kParamsLogTarget,
                            "The saved preset name is damaged; the settings keep their values");
    }
    const Values fresh = defaults();
    const std::scoped_lock lock(mutex_);
    name_ = default_name_;
    values_ = fresh;
    return rest;
}

std::size_t apply_preset_gestures(std::span<const framework::ParamEntry> entries,
                                  const framework::SavedState& state,
                                  framework::ParamSetter& setter) {
    struct Change {
        const framework::Param* param;
        float plain;
    };
    std::vector<Change> changes;
    for (const framework::ParamEntry& entry : entries) {
        if (!in_preset(entry.id)) continue;
        float plain = entry.param->default_plain();
        if (const auto found = state.params.find(std::string(entry.id));
            found != state.params.end()) {
            if (const auto p = plain_of(*entry.param, found->second)) plain = *p;
        }
        if (plain != entry.param->unmodulated_plain()) changes.push_back({entry.param, plain});
    }
    // One gesture group, as a host records one edit.
    for (const Change& c : changes)
        setter.begin_edit(*c.param);
    for (const Change& c : changes)
        setter.set_plain(*c.param, c.plain);
    for (const Change& c : changes)
        setter.end_edit(*c.param);
    return changes.size();
}

}  // namespace sorn::plugin
