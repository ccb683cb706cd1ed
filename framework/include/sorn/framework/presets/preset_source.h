#pragma once
// Where a host finds a product's presets, the same for every host format:
// the product's factory presets (inside the plug-in, each found by its name)
// and its users' preset files (each found by its path).
//
// Main thread; allocates; reads files.

#include <optional>
#include <string>
#include <string_view>

#include "sorn/framework/plugin/description.h"
#include "sorn/framework/presets/preset_file.h"

namespace sorn::framework {

// The factory preset of that name; nullopt with *error when there is none.
[[nodiscard]] std::optional<Preset> find_factory_preset(const PluginDescription& description,
                                                        std::string_view name, std::string* error);

// The preset in the file at a UTF-8 path, checked as list_presets checks it.
[[nodiscard]] std::optional<Preset> read_preset_at(std::string_view utf8_path, std::string* error);

// The product's per-user preset folder as UTF-8 text; empty when the
// environment names none.
[[nodiscard]] std::string user_preset_folder_text(const PluginDescription& description);

}  // namespace sorn::framework
