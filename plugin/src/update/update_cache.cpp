/*
 * Stores the result of the last update check in a small JSON file and decides whether it is recent
 * enough to reuse. default_cache_file picks the path from the environment, read_update_cache loads
 * the file, and is_fresh judges its age; after a check, encode_update_cache makes the text that
 * write_update_cache puts in place through a temporary file. Failures come back as empty values or
 * false, so a missing or damaged cache just means asking again.
 */
#include "sorn/plugin/update/update_cache.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <cstdlib>
#else
#include <unistd.h>
#include <cstdlib>
#endif

namespace sorn::plugin::update {

namespace {

// The largest age still fresh, compared with <=. For a check at 1000, 87399 is fresh (age 86399)
// and 87400 is not.
constexpr std::uint64_t kOneDayMinusOne = 86399;

// Our own files are a few dozen bytes; anything this large is not ours.
constexpr std::uintmax_t kLargestCacheFile = 1 << 20;

std::optional<std::string> read_small_file(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A missing file ends here through error; size holds no real size then, so error is tested
    // first.
    if (error || size > kLargestCacheFile) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return text;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
#endif
}

unsigned long process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// A relative path would depend on the host's current directory, so it counts as unset, like an
// empty one.
std::optional<std::filesystem::path> usable_folder(const std::optional<std::filesystem::path>& p) {
    if (!p || p->empty() || !p->is_absolute()) return std::nullopt;
    return p;
}

#ifdef _WIN32
std::optional<std::filesystem::path> environment_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}
#else
std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}
#endif

}  // namespace

bool is_fresh(const UpdateCache& cache, std::uint64_t now) {
    if (!cache.checked) return false;
    // A stamp ahead of now, after the clock was set back, counts as age 0; a plain unsigned
    // subtraction would wrap to a huge age.
    const std::uint64_t age = now > *cache.checked ? now - *cache.checked : 0;
    return age <= kOneDayMinusOne;
}

// The two fields are read independently: one that is missing or of the wrong type stays empty
// without discarding the other. A negative or fractional "checked" is not an unsigned number and
// leaves the cache stale.
UpdateCache read_update_cache(const std::filesystem::path& file) {
    UpdateCache cache;
    const auto text = read_small_file(file);
    if (!text) return cache;
    const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return cache;
    if (const auto checked = json.find("checked");
        checked != json.end() && checked->is_number_unsigned())
        cache.checked = checked->get<std::uint64_t>();
    if (const auto latest = json.find("latest"); latest != json.end() && latest->is_string())
        cache.latest = latest->get<std::string>();
    return cache;
}

std::string encode_update_cache(std::uint64_t checked, const std::optional<std::string>& latest) {
    nlohmann::ordered_json json;
    json["checked"] = checked;
    if (latest)
        json["latest"] = *latest;
    else
        json["latest"] = nullptr;
    // Replace rather than throw on text that is not UTF-8: a cache is never
    // worth an exception on the update thread.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool write_update_cache(const std::filesystem::path& file, std::string_view text) {
    std::error_code error;
    // The error is not examined: if the folder is missing, opening the temporary file fails and is
    // reported below.
    std::filesystem::create_directories(file.parent_path(), error);
    // A name of our own per process, so two processes writing at once never
    // share a temporary file; the last rename stands.
    auto temporary = file;
    temporary += ".tmp" + std::to_string(process_id());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes, so a full disk shows up in the test below. It also has to come before
        // the rename, which Windows refuses while the file is open.
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    if (!replace_file(temporary, file)) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

std::filesystem::path cache_file_in(const std::filesystem::path& app_data) {
    return app_data / "TAV Audio" / "Sorn" / "update.json";
}

// The first usable folder wins, so an unusable APPDATA falls through to the next. Only the home
// folder gets ".config" appended.
std::optional<std::filesystem::path> app_data_folder(
    const std::optional<std::filesystem::path>& appdata,
    const std::optional<std::filesystem::path>& xdg_config_home,
    const std::optional<std::filesystem::path>& home) {
    if (auto folder = usable_folder(appdata)) return folder;
    if (auto folder = usable_folder(xdg_config_home)) return folder;
    if (auto folder = usable_folder(home)) return *folder / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> default_cache_file() {
#ifdef _WIN32
    const auto folder = app_data_folder(environment_path(L"APPDATA"), std::nullopt, std::nullopt);
#else
    const auto folder = app_data_folder(
        environment_path("APPDATA"), environment_path("XDG_CONFIG_HOME"), environment_path("HOME"));
#endif
    if (!folder) return std::nullopt;
    return cache_file_in(*folder);
}

}  // namespace sorn::plugin::update
