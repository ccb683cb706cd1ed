#pragma once
// Two complete settings slots, A and B, for comparing two settings by ear.
// The parameters always hold the active slot; the other slot is kept here.
// "Bypass" and "Listen" belong to no slot: they are how one listens, not what
// is compared, so they stay as they are through every swap and copy.
//
// Saved with the state as two fields, only when they say something: which
// slot is active ("ab_active": "A" or "B") and the other slot's values
// ("ab_other": a saved state's JSON). A state without them (every state saved
// before A/B existed, and one whose B equals A) loads as A = the state, B =
// the same.
//
// Main and GUI threads; a mutex guards the slot (never the audio thread).
// Swaps and copies that change the parameters go through the framework's
// setter, as one gesture group, so that the host records them.

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sorn/framework/params/param.h"
#include "sorn/framework/params/param_entry.h"

namespace sorn::plugin {

enum class AbSlot : std::uint8_t { A, B };

inline constexpr std::string_view kAbActiveField = "ab_active";
inline constexpr std::string_view kAbOtherField = "ab_other";

class AbSlots {
public:
    // Both slots start as the parameters' current values.
    explicit AbSlots(std::span<const framework::ParamEntry> entries);

    [[nodiscard]] AbSlot active() const;
    // Whether the other slot holds anything the parameters do not.
    [[nodiscard]] bool slots_differ() const;

    // The other slot becomes active: the parameters take its values and it
    // keeps the values they had.
    void swap(framework::ParamSetter& setter);
    // The active slot's values (the parameters') into the other slot.
    void copy_active_to_other();
    // The other slot's values into the parameters.
    void copy_other_to_active(framework::ParamSetter& setter);

    // The two fields, or none (see the top of this file).
    void save(std::map<std::string, std::string>& fields) const;
    // After the state's parameters are applied. Returns the keys it did not
    // take (not A/B's), for the caller to report.
    std::map<std::string, std::string> load(const std::map<std::string, std::string>& fields);

private:
    using Values = std::map<std::string, float, std::less<>>;
    [[nodiscard]] Values current() const;
    void apply(const Values& values, framework::ParamSetter& setter) const;

    std::span<const framework::ParamEntry> entries_;
    mutable std::mutex mutex_;
    AbSlot active_ = AbSlot::A;
    Values other_;
};

}  // namespace sorn::plugin
