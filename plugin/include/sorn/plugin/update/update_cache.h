#pragma once
// The update cache "update.json": when the last check went out and what it
// learned, so that at most one request a day leaves per user, whether it
// succeeded or not. Written compactly as {"checked":<seconds>,"latest":<text|null>}.
// File access; call from the update thread. Allocates.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::plugin::update {

struct UpdateCache {
    // Seconds since 1970 of the last check; nothing when missing or not an
    // unsigned integer, which makes the cache infinitely old.
    std::optional<std::uint64_t> checked;
    // The last version learned; nothing when null or not a string.
    std::optional<std::string> latest;
};

// A cache younger than one day (at most 86399 s; a time in the future counts
// as age 0) answers without asking the server.
bool is_fresh(const UpdateCache& cache, std::uint64_t now);

// The cache read from `file`. An unreadable file, text that is not JSON or a
// file larger than any cache we write (1 MiB) all give an empty cache, as if
// there were no file at all.
UpdateCache read_update_cache(const std::filesystem::path& file);

// The file's text: members "checked" then "latest", no spaces.
std::string encode_update_cache(std::uint64_t checked, const std::optional<std::string>& latest);

// Creates the missing folders and replaces `file` atomically (a temporary file
// beside it, then a rename), so a crash never leaves half a cache. False on
// any failure, which the caller may ignore.
bool write_update_cache(const std::filesystem::path& file, std::string_view text);

// Where the cache lives under an application-data folder:
// <folder>/TAV Audio/Sorn/update.json.
std::filesystem::path cache_file_in(const std::filesystem::path& app_data);

// The application-data folder from the environment's values: APPDATA when set,
// else (where there is no APPDATA, as on Linux) XDG_CONFIG_HOME, else
// HOME/.config. Empty or relative values count as unset, so the cache never
// lands relative to the host's working directory.
std::optional<std::filesystem::path> app_data_folder(
    const std::optional<std::filesystem::path>& appdata,
    const std::optional<std::filesystem::path>& xdg_config_home,
    const std::optional<std::filesystem::path>& home);

// The cache file for this user, from the process environment (the wide API on
// Windows); nothing when no folder can be found.
std::optional<std::filesystem::path> default_cache_file();

}  // namespace sorn::plugin::update
