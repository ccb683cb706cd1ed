#pragma once
// A user's own presets: one file each in a per-user folder, written
// atomically (a temporary file beside it, then a rename), read back with the
// state decoder's checks. A file that is not a preset is skipped with a
// warning in the log, never applied in part.
//
// The folder: %APPDATA%\<vendor>\<product>\Presets on Windows; elsewhere
// $XDG_DATA_HOME/<vendor>/<product>/Presets, else
// ~/.local/share/<vendor>/<product>/Presets.
//
// Everything here touches the file system: main thread only, never the
// audio thread. Nothing throws.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/framework/presets/preset_file.h"

namespace sorn::framework {

inline constexpr std::string_view kPresetExtension = ".sornpreset";

// The folder from the environment's values (each nullopt or empty when
// unset); nullopt when none names an absolute folder.
[[nodiscard]] std::optional<std::filesystem::path> user_preset_folder_from(
    const std::optional<std::filesystem::path>& appdata,
    const std::optional<std::filesystem::path>& xdg_data_home,
    const std::optional<std::filesystem::path>& home, std::string_view vendor,
    std::string_view product);

// The same, read from this process's environment.
[[nodiscard]] std::optional<std::filesystem::path> user_preset_folder(std::string_view vendor,
                                                                      std::string_view product);

// The file name a preset of this name is saved under: the name with every
// character that a file system may refuse or read as a path replaced by
// "_", and the extension. Never empty, never a path of more than one part.
[[nodiscard]] std::filesystem::path preset_file_name(std::string_view name);

struct PresetFileEntry {
    std::filesystem::path file;
    Preset preset;
};

// The presets in the folder (files ending in .sornpreset or .json), ordered
// by name. A missing folder has none.
[[nodiscard]] std::vector<PresetFileEntry> list_presets(const std::filesystem::path& folder);

// Saves the preset into the folder (made when missing) under
// preset_file_name(its name). An existing file of that name is replaced only
// when `replace`; otherwise, and on any failure, nothing is written and
// *error says why. The file written on success.
[[nodiscard]] std::optional<std::filesystem::path> save_preset(const std::filesystem::path& folder,
                                                               const Preset& preset, bool replace,
                                                               std::string* error);

// Gives the preset in `file` a new name: its file is written anew under the
// new name and the old one removed. Refuses a name another file has.
[[nodiscard]] std::optional<std::filesystem::path> rename_preset(const std::filesystem::path& file,
                                                                 std::string_view new_name,
                                                                 std::string* error);

// Removes a preset's file; false with *error when it cannot.
bool delete_preset(const std::filesystem::path& file, std::string* error);

// The preset in a file, checked as list_presets checks it.
[[nodiscard]] std::optional<Preset> read_preset_file(const std::filesystem::path& file,
                                                     std::string* error);

}  // namespace sorn::framework
