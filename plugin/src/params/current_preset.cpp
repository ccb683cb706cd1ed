/*
 * Remembers the name of the current preset and the values that belong to it, so the live
 * parameters can be compared with them. The values come from a preset's state, from the parameters
 * as they stand, or from a saved project, where name and values travel as two extra fields. The
 * mutex keeps name and values together as a pair. Sending a preset's values to the parameters is a
 * separate step, done by apply_preset_gestures, which does not touch the remembered ones.
 */
#include "sorn/plugin/params/current_preset.h"

#include <optional>
#include <utility>

#include "setting_values.h"
#include "sorn/framework/log/logger.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

// Names the two parameters a preset does not carry: the defaults, the values read from a state and
// the values sent when one is applied all leave them out.
bool in_preset(std::string_view id) noexcept {
    return id != "bypass" && id != "listen";
}

// name_ is copied from default_name_, not from the argument, which has been moved from by then;
// default_name_ must stay declared ahead of it.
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
    return settings::current(entries_);
}

// Starts from the defaults and overwrites what the state holds in a usable form. A parameter that
// is missing or cannot be converted keeps its default, and ids outside the defaults are ignored.
CurrentPreset::Values CurrentPreset::values_of(const framework::SavedState& state) const {
    Values values = defaults();
    for (const framework::ParamEntry& entry : entries_) {
        const auto slot = values.find(entry.id);
        if (slot == values.end()) continue;
        const auto found = state.params.find(std::string(entry.id));
        if (found == state.params.end()) continue;
        if (const auto plain = settings::plain_of(*entry.param, found->second))
            slot->second = *plain;
    }
    return values;
}

std::string CurrentPreset::name() const {
    const std::scoped_lock lock(mutex_);
    return name_;
}

// Compares exactly and against the unmodulated value, so modulation does not count as an edit, and
// turning a knob back to the very same value clears the mark. Parameters without a remembered
// value are passed over.
bool CurrentPreset::modified() const {
    const std::scoped_lock lock(mutex_);
    for (const framework::ParamEntry& entry : entries_) {
        const auto found = values_.find(entry.id);
        if (found != values_.end() && found->second != entry.param->unmodulated_plain())
            return true;
    }
    return false;
}

// Works the values out before locking, so the lock covers just the two moves and a reader cannot
// find the new name with the old values.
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

// Keeps the values, so whether the preset counts as modified does not change.
void CurrentPreset::rename(std::string name) {
    const std::scoped_lock lock(mutex_);
    name_ = std::move(name);
}

void CurrentPreset::save(std::map<std::string, std::string>& fields) const {
    const Values fresh = defaults();
    const std::scoped_lock lock(mutex_);
    // The untouched default preset writes nothing; load goes back to it when both fields are
    // missing.
    if (name_ == default_name_ && values_ == fresh) return;
    fields.insert_or_assign(std::string(kPresetNameField), name_);
    fields.insert_or_assign(std::string(kPresetParamsField),
                            framework::encode(settings::state_of(entries_, values_)));
}

std::map<std::string, std::string> CurrentPreset::load(
    const std::map<std::string, std::string>& fields) {
    std::map<std::string, std::string> rest = fields;
    const auto name = settings::take(rest, kPresetNameField);
    const auto params = settings::take(rest, kPresetParamsField);
    std::optional<framework::SavedState> decoded;
    if (params) decoded = framework::decode(*params);
    // Name and values count only as a pair: a name without readable values would have nothing to
    // compare with. set() takes the lock itself, so it is called before this method does.
    if (name && !name->empty() && decoded) {
        set(*name, *decoded);
        return rest;
    }
    // A state with neither field is ordinary and gives no warning.
    if (name || params) {
        framework::log_warn(kParamsLogTarget,
                            "The saved preset name is damaged; the settings keep their values");
    }
    // Resets what is remembered, not the parameters; if those differ from the defaults, modified()
    // then returns true.
    const Values fresh = defaults();
    const std::scoped_lock lock(mutex_);
    name_ = default_name_;
    values_ = fresh;
    return rest;
}

// Gives every parameter that belongs to a preset a value, so the result does not depend on the
// settings before it. The values go out together as one gesture, and the count returned is the one
// that call reports.
std::size_t apply_preset_gestures(std::span<const framework::ParamEntry> entries,
                                  const framework::SavedState& state,
                                  framework::ParamSetter& setter) {
    // Values the state leaves out go to their defaults.
    settings::Values values;
    for (const framework::ParamEntry& entry : entries) {
        if (!in_preset(entry.id)) continue;
        float plain = entry.param->default_plain();
        if (const auto found = state.params.find(std::string(entry.id));
            found != state.params.end()) {
            // A value that cannot be converted leaves the default in place, just like a missing
            // one.
            if (const auto p = settings::plain_of(*entry.param, found->second)) plain = *p;
        }
        values.emplace(std::string(entry.id), plain);
    }
    return settings::apply_as_one_gesture(entries, values, setter);
}

}  // namespace sorn::plugin
