#pragma once
// The preset the instance's settings came from: its name, and the values it
// gave, so that the editor can say when any setting has been changed since
// ("modified"). "Bypass" and "Listen" are how one listens, not part of any
// preset's sound: they are never applied and never make a preset modified.
//
// Kept with the instance and saved with the state as two fields, only when
// they say something other than a fresh instance's "Default" at its
// defaults: "preset_name" (the name) and "preset_params" (the preset's
// values, as a saved state's JSON). A state without them (every state saved
// before presets existed) loads as "Default" with the defaults as its values.
//
// Main and GUI threads; a mutex guards name and values (never the audio
// thread). The jump count alone is lock-free, for the audio thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "sorn/framework/params/param.h"
#include "sorn/framework/params/param_entry.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::plugin {

inline constexpr std::string_view kPresetNameField = "preset_name";
inline constexpr std::string_view kPresetParamsField = "preset_params";

// Whether the parameter with this id is part of a preset's sound.
[[nodiscard]] bool in_preset(std::string_view id) noexcept;

class CurrentPreset {
public:
    // `default_name` with the parameters' current values (their defaults).
    CurrentPreset(std::span<const framework::ParamEntry> entries, std::string default_name);

    [[nodiscard]] std::string name() const;
    // Whether any preset parameter's plain value differs from the preset's.
    [[nodiscard]] bool modified() const;

    // The preset whose values the parameters now hold (or are about to).
    // Values the state leaves out count as the parameters' defaults.
    void set(std::string name, const framework::SavedState& state);
    // The parameters' current values become the preset's: it was just saved.
    void set_from_parameters(std::string name);
    // Only the name changes (the preset's file was renamed).
    void rename(std::string name);

    // The two fields, or none (see the top of this file).
    void save(std::map<std::string, std::string>& fields) const;
    // After the state's parameters are applied. Returns the keys it did not take.
    std::map<std::string, std::string> load(const std::map<std::string, std::string>& fields);

    // The editor set a whole setting at once (a preset, an A/B swap or
    // copy): the processor's glides land on it at its next block, as after a
    // state load. Lock-free; any thread.
    void announce_jump() noexcept { jumps_.fetch_add(1, std::memory_order_release); }
    [[nodiscard]] std::uint32_t jumps() const noexcept {
        return jumps_.load(std::memory_order_acquire);
    }

private:
    using Values = std::map<std::string, float, std::less<>>;
    [[nodiscard]] Values defaults() const;
    [[nodiscard]] Values current() const;
    [[nodiscard]] Values values_of(const framework::SavedState& state) const;

    std::span<const framework::ParamEntry> entries_;
    std::string default_name_;
    mutable std::mutex mutex_;
    std::string name_;
    Values values_;
    std::atomic<std::uint32_t> jumps_{0};
};

// Sets every preset parameter that the state changes, as one gesture group
// through the setter (all begun, all set to their exact plain values, all
// ended), so that the host records the load as one edit. Values the state
// leaves out go to the parameter's default, so a preset always sounds the
// same whatever was set before. Returns how many parameters changed.
std::size_t apply_preset_gestures(std::span<const framework::ParamEntry> entries,
                                  const framework::SavedState& state,
                                  framework::ParamSetter& setter);

}  // namespace sorn::plugin
