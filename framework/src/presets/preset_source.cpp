/*
 * Looks up presets by factory name or file path and names the user preset folder, with paths taken
 * and given as UTF-8 text.
 */
#include "sorn/framework/presets/preset_source.h"

#include <filesystem>

#include "sorn/framework/presets/preset_folder.h"

namespace sorn::framework {

std::optional<Preset> find_factory_preset(const PluginDescription& description,
                                          std::string_view name, std::string* error) {
    for (const Preset& preset : description.factory_presets()) {
        if (preset.info.name == name) return preset;
    }
    if (error != nullptr) *error = "no factory preset named \"" + std::string(name) + "\"";
    return std::nullopt;
}

std::optional<Preset> read_preset_at(std::string_view utf8_path, std::string* error) {
    // The char8_t string makes the path decode these bytes as UTF-8; a plain char string would be
    // read in the platform's narrow encoding, which on Windows need not be UTF-8.
    const std::filesystem::path file(std::u8string(utf8_path.begin(), utf8_path.end()));
    return read_preset_file(file, error);
}

std::string user_preset_folder_text(const PluginDescription& description) {
    const auto folder =
        user_preset_folder(description.identity().vendor, description.identity().name);
    if (!folder) return {};
    const std::u8string text = folder->u8string();
    return {text.begin(), text.end()};
}

}  // namespace sorn::framework
