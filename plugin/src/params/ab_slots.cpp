/*
 * Holds a second set of parameter values beside the live ones, for comparing two settings. The
 * active slot has no copy here: its values are the parameters themselves, and other_ holds the
 * inactive slot. Swapping and copying move values between the two, and save and load carry the
 * inactive set and the active letter through the state's extra fields. The mutex covers other_ and
 * active_.
 */
#include "sorn/plugin/params/ab_slots.h"

#include "setting_values.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/state/saved_state.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

// Both slots start equal. current() reads entries_, which therefore has to be initialised before
// other_.
AbSlots::AbSlots(std::span<const framework::ParamEntry> entries)
    : entries_(entries), other_(current()) {}

AbSlots::Values AbSlots::current() const {
    return settings::current(entries_);
}

void AbSlots::apply(const Values& values, framework::ParamSetter& setter) const {
    settings::apply_as_one_gesture(entries_, values, setter);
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
    // Taken before apply sends the other values; afterwards the old live ones could be lost.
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
    // With A active and both slots equal nothing is written, and load turns missing fields back
    // into exactly that state.
    if (active_ == AbSlot::A && other_ == current()) return;
    fields.insert_or_assign(std::string(kAbActiveField),
                            std::string(active_ == AbSlot::A ? "A" : "B"));
    fields.insert_or_assign(std::string(kAbOtherField),
                            framework::encode(settings::state_of(entries_, other_)));
}

// Takes its own two fields and returns the rest for the next reader. The parameters must be
// restored first, because the inactive slot starts from their current values.
std::map<std::string, std::string> AbSlots::load(const std::map<std::string, std::string>& fields) {
    std::map<std::string, std::string> rest = fields;
    const auto active = settings::take(rest, kAbActiveField);
    const auto other = settings::take(rest, kAbOtherField);
    const std::scoped_lock lock(mutex_);
    // A missing field, or any text other than "B", means A.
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
            // Whatever cannot be restored, one value or the whole damaged field, stays at the
            // current value set above.
            if (!decoded || slot == other_.end()) continue;
            const auto saved_value = decoded->params.find(std::string(entry.id));
            if (saved_value == decoded->params.end()) continue;
            if (const auto plain = settings::plain_of(*entry.param, saved_value->second)) {
                slot->second = *plain;
            }
        }
    }
    return rest;
}

}  // namespace sorn::plugin
