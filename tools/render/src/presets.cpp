/*
 * Looks up the preset a user asks for and builds the table of those on offer. Both go through the
 * factory presets first and then the user's folder, which is listed again on each call. Text that
 * looks like a file skips both collections, and if it cannot be read the search ends there with a
 * UsageError.
 */
#include "presets.h"

#include <filesystem>
#include <system_error>

#include "options.h"
#include "sorn/framework/presets/preset_folder.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::render {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVendor = "TAV Audio";
constexpr std::string_view kProduct = "Sorn";

std::vector<framework::PresetFileEntry> user_presets() {
    // Without a folder the list is empty, so callers carry on with the factory presets alone.
    const auto folder = framework::user_preset_folder(kVendor, kProduct);
    return folder ? framework::list_presets(*folder) : std::vector<framework::PresetFileEntry>{};
}

// The last three tests accept a file that is absent, so a mistyped "x.json" is refused as a file
// and not reported as an unknown name.
bool names_a_file(const std::string& text) {
    const fs::path path(text);
    std::error_code error;
    return fs::is_regular_file(path, error) || path.has_parent_path() ||
           path.extension() == framework::kPresetExtension || path.extension() == ".json";
}

}  // namespace

std::string preset_table() {
    std::string out;
    for (const auto& preset : plugin::factory_presets()) {
        out += std::string(preset.name) + "\n    " + std::string(preset.description) + "\n";
    }
    for (const auto& entry : user_presets()) {
        out += entry.preset.info.name + " (user)\n    " +
               (entry.preset.info.description.empty() ? entry.file.string()
                                                      : entry.preset.info.description) +
               "\n";
    }
    return out;
}

framework::Preset find_preset(const std::string& name_or_file) {
    if (names_a_file(name_or_file)) {
        std::string error;
        if (auto preset = framework::read_preset_file(fs::path(name_or_file), &error)) {
            return std::move(*preset);
        }
        throw UsageError("the preset file '" + name_or_file + "' was refused: " + error);
    }
    if (const auto* factory = plugin::find_factory_preset(name_or_file)) {
        return plugin::make_preset(*factory);
    }
    // The first match wins; a factory preset of the same name has already been returned.
    for (auto& entry : user_presets()) {
        if (entry.preset.info.name == name_or_file) return std::move(entry.preset);
    }
    throw UsageError("no preset named '" + name_or_file +
                     "' (sorn-render --list-presets lists them)");
}

}  // namespace sorn::render
