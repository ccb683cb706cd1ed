#pragma once
// What A/B slots and the current preset share: the compared settings' plain
// values by string id, how they are saved and read back, and how a set of
// them reaches the parameters as one host gesture group. Main and GUI
// threads; allocates.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sorn/framework/params/param.h"
#include "sorn/framework/params/param_entry.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::plugin::settings {

using Values = std::map<std::string, float, std::less<>>;

// The parameters' current values, every compared setting (in_preset).
[[nodiscard]] Values current(std::span<const framework::ParamEntry> entries);

// A plain value as the saved state keeps it for this kind of parameter.
[[nodiscard]] framework::SavedValue saved(const framework::Param& param, float plain);

// The plain value a saved value gives this parameter, clamped into its range
// as set_plain stores it; nullopt when it does not fit.
[[nodiscard]] std::optional<float> plain_of(const framework::Param& param,
                                            const framework::SavedValue& value);

// The values as a saved state's parameters.
[[nodiscard]] framework::SavedState state_of(std::span<const framework::ParamEntry> entries,
                                             const Values& values);

// Every parameter that `values` names and that differs from it, begun, set
// to its exact plain value and ended together: the host records one edit.
// Returns how many changed.
std::size_t apply_as_one_gesture(std::span<const framework::ParamEntry> entries,
                                 const Values& values, framework::ParamSetter& setter);

// Removes `key` from the fields and gives its value, if it was there.
[[nodiscard]] std::optional<std::string> take(std::map<std::string, std::string>& fields,
                                              std::string_view key);

}  // namespace sorn::plugin::settings
