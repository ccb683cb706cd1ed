#pragma once
// sorn-render's presets: Sorn's factory presets and the user's own, in the
// per-user preset folder that the plug-in's hosts see too.

#include <string>

#include "sorn/framework/presets/preset_file.h"

namespace sorn::render {

// One line per preset, factory presets first, then the user's (marked
// "user"), each with its description. Damaged user presets are skipped (and
// logged).
[[nodiscard]] std::string preset_table();

// The preset that --preset names: a file when the text is a path to one (or
// ends in .sornpreset or .json), else a factory preset, else a user preset of
// that name. Throws UsageError when there is none.
[[nodiscard]] framework::Preset find_preset(const std::string& name_or_file);

}  // namespace sorn::render
