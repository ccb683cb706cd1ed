#pragma once
// Sorn's factory presets: starting points built into the binary, each made
// for one purpose. A factory preset names only the settings it changes; as a
// preset it is complete (every parameter, at its default where the preset
// says nothing), so loading one always gives the same sound whatever was set
// before. "Bypass" and "Listen" are never part of a preset's sound: they stay
// at their defaults.
//
// The table is constant; making a framework::Preset from it allocates (main
// thread).

#include <optional>
#include <span>
#include <string_view>

#include "sorn/framework/presets/preset_file.h"

namespace sorn::plugin {

inline constexpr std::string_view kFactoryPresetAuthor = "TAV Audio";

// A plain value: choices by variant index, switches 0 (off) or 1 (on).
struct FactorySetting {
    std::string_view id;
    float plain;
};

struct FactoryPreset {
    std::string_view name;
    std::string_view description;  // one line
    std::span<const FactorySetting> settings;
};

// In menu order; the first is every parameter at its default.
[[nodiscard]] std::span<const FactoryPreset> factory_presets() noexcept;

// The factory preset of that name (exactly, letter case included).
[[nodiscard]] const FactoryPreset* find_factory_preset(std::string_view name) noexcept;

// The preset with every parameter: version, then the defaults overridden by
// the preset's settings; author kFactoryPresetAuthor.
[[nodiscard]] framework::Preset make_preset(const FactoryPreset& preset);

}  // namespace sorn::plugin
