#include "sorn/plugin/params/ab_slots.h"

#include <cmath>
#include <variant>

#include "sorn/framework/log/logger.h"
#include "sorn/framework/state/saved_state.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

namespace {

bool in_a_slot(std::string_view id) {
    return id != "bypass" && id != "listen";
}

framework::SavedValue saved(const framework::Param& param, float plain) {
    switch (param.kind()) {
        case framework::ParamKind::Bool: return plain > 0.5f;
        case framework::ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case framework::ParamKind::Float: break;
    }
    return plain;
}

// The plain value a saved value gives this parameter; nullopt when it does
// not fit (wrong kind, not finite).
std::optional<float> plain_of(const framework::Param& param, const framework::SavedValue& value) {
    switch (param.kind()) {
        case framework::ParamKind::Float:
            if (const float* f = std::get_if<float>(&value); f != nullptr && std::isfinite(*f)) {
                return *f;
            }
            return std::nullopt;
        case framework::ParamKind::Bool:
            if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0f : 0.0f;
            return std::nullopt;
        case framework::ParamKind::Choice:
            if (const auto* i = std::get_if<std::int32_t>(&value)) return static_cast<float>(*i);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

AbSlots::AbSlots(std::span<const framework::ParamEntry> entries)
    : entries_(entries), other_(current()) {}

AbSlots::Values AbSlots::current() const {
    Values values;
    for (const framework::ParamEntry& entry : entries_) {
        if (in_a_slot(entry.id)) {
            values.emplace(std::string(entry.id), entry.param->unmodulated_plain());
        }
    }
    return values;
}

void AbSlots::apply(const Values& values, framework::ParamSetter& setter) const {
    // One gesture group: every parameter that changes is begun, set and
    // ended together, so a host records the swap as one edit.
    std::vector<const framework::ParamEntry*> changed;
    for (const framework::ParamEntry& entry : entries_) {
        const auto found = values.find(entry.id);
        if (found != values.end() && found->second != entry.param->unmodulated_plain()) {
            changed.push_back(&entry);
        }
    }
    for (const auto* entry : changed)
        setter.begin_edit(*entry->param);
    // Plain values, so that a slot comes back exactly as it was kept.
    for (const auto* entry : changed) {
        setter.set_plain(*entry->param, values.find(entry->id)->second);
    }
    for (const auto* entry : changed)
        setter.end_edit(*entry->param);
}

AbSlot AbSlots::active() const {
    const std::scoped_lock lock(mutex_);
    return active_;
}

bool AbSlots::slots_differ() const {
    const std::scoped_lock lock(mutex_);
    return other_ != current();
}

void AbSlots::swap(framework::ParamSetter& setter) {
    const std::scoped_lock lock(mutex_);
    Values was = current();
    apply(other_, setter);
    other_ = std::move(was);
    active_ = active_ == AbSlot::A ? AbSlot::B : AbSlot::A;
}

void AbSlots::copy_active_to_other() {
    const std::scoped_lock lock(mutex_);
    other_ = current();
}

void AbSlots::copy_other_to_active(framework::ParamSetter& setter) {
    const std::scoped_lock lock(mutex_);
    apply(other_, setter);
}

void AbSlots::save(std::map<std::string, std::string>& fields) const {
    const std::scoped_lock lock(mutex_);
    if (active_ == AbSlot::A && other_ == current()) return;
    fields.insert_or_assign(std::string(kAbActiveField),
                            std::string(active_ == AbSlot::A ? "A" : "B"));
    framework::SavedState other;
    for (const framework::ParamEntry& entry : entries_) {
        if (const auto found = other_.find(entry.id); found != other_.end()) {
            other.params.emplace(std::string(entry.id), saved(*entry.param, found->second));
        }
    }
    fields.insert_or_assign(std::string(kAbOtherField), framework::encode(other));
}

std::map<std::string, std::string> AbSlots::load(const std::map<std::string, std::string>& fields) {
    std::map<std::string, std::string> rest = fields;
    const auto take = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = rest.find(std::string(key));
        if (found == rest.end()) return std::nullopt;
        std::string value = std::move(found->second);
        rest.erase(found);
        return value;
    };
    const auto active = take(kAbActiveField);
    const auto other = take(kAbOtherField);
    const std::scoped_lock lock(mutex_);
    active_ = active == "B" ? AbSlot::B : AbSlot::A;
    other_ = current();
    if (other) {
        const auto decoded = framework::decode(*other);
        if (!decoded) {
            framework::log_warn(kParamsLogTarget,
                                "The saved B settings are damaged; B starts as A");
        }
        for (const framework::ParamEntry& entry : entries_) {
            const auto slot = other_.find(entry.id);
            if (!decoded || slot == other_.end()) continue;
            const auto saved_value = decoded->params.find(std::string(entry.id));
            if (saved_value == decoded->params.end()) continue;
            if (const auto plain = plain_of(*entry.param, saved_value->second)) {
                slot->second = *plain;
            }
        }
    }
    return rest;
}

}  // namespace sorn::plugin
