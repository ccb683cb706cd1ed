/*
 * Finds the user's preset folder, and lists, reads, saves, renames and deletes the preset files in
 * it. Saving and renaming both end in write_preset, which writes a temporary file beside the
 * target, flushes it and moves it into place, so a reader of the real name does not meet half a
 * file. Listing goes through read_preset_file and logs and leaves out what that rejects. A failed
 * read, save, rename or delete returns nullopt or false and puts the reason in error if the caller
 * passed one.
 */
#include "sorn/framework/presets/preset_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "sorn/framework/log/logger.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sorn::framework {

namespace fs = std::filesystem;

namespace {

// A preset is a few kilobytes; anything this large is not one.
constexpr std::uintmax_t kLargestPresetFile = 1 << 20;

// A relative path would depend on the process's current directory, so it counts as unset, like an
// empty one.
std::optional<fs::path> absolute_folder(const std::optional<fs::path>& p) {
    if (!p || p->empty() || !p->is_absolute()) return std::nullopt;
    return *p;
}

#ifdef _WIN32
// A variable that is set but empty is treated like one that is not set, so the next candidate
// folder gets its turn.
std::optional<fs::path> environment_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return fs::path(value);
}
unsigned long process_id() {
    return GetCurrentProcessId();
}
#else
std::optional<fs::path> environment_path(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}
unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}
#endif

// Paths as UTF-8 text for messages and names: path::string() may throw on
// Windows for a character outside the ANSI code page.
std::string utf8(const fs::path& p) {
    const std::u8string text = p.u8string();
    return {text.begin(), text.end()};
}

// The char8_t string makes path read the bytes as UTF-8; on Windows a plain char string would be
// read in the ANSI code page.
fs::path from_utf8(std::string_view text) {
    return {std::u8string(text.begin(), text.end())};
}

void fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

bool is_preset_file(const fs::path& file) {
    // The comparison is case-sensitive, so a file ending in ".JSON" is not listed.
    const auto extension = utf8(file.extension());
    return extension == kPresetExtension || extension == ".json";
}

// Writes the bytes to a new file and makes them durable before anyone can
// see the file under its real name.
bool write_new_file(const fs::path& file, std::string_view bytes) {
#ifdef _WIN32
    // CREATE_NEW fails if the file exists, and a share mode of 0 keeps others from opening it
    // until the handle is closed.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
        written == bytes.size() && FlushFileBuffers(handle) != 0;
    // CloseHandle comes first so that it runs even when the write failed; with ok on the left, &&
    // would skip it and leak the handle.
    return CloseHandle(handle) != 0 && ok;
#else
    // O_EXCL makes the call fail if the name is taken, so an existing file is not overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked, so each round continues at done; a result of zero
        // or less ends the loop as a failure.
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // As on Windows, the close stands first so that the descriptor is released whatever ok says.
    return ::close(fd) == 0 && ok;
#endif
}

// Moves `from` to `to`; with !replace, fails (and leaves both) when `to`
// exists, decided by the file system in one step.
bool move_file(const fs::path& from, const fs::path& to, bool replace) {
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
#else
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0;
    // rename would silently overwrite an existing target, whereas link fails if the name is taken.
    // Between link and unlink both names refer to the same complete file.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
#endif
}

std::optional<fs::path> write_preset(const fs::path& file, const Preset& preset, bool replace,
                                     std::string* error) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // A folder that already exists is not an error here, so ec means that it could not be made.
    if (ec) {
        fail(error, "cannot make the folder " + utf8(file.parent_path()) + ": " + ec.message());
        return std::nullopt;
    }
    // A name of our own per process, hidden, so that two writers never share
    // one and the folder's listing never shows a half-written preset.
    fs::path temporary = file.parent_path() / from_utf8("." + utf8(file.filename()) + ".tmp" +
                                                        std::to_string(process_id()));
    // For Warm.json in process 42 the temporary is .Warm.json.tmp42. A leftover of that name, say
    // from a crashed process with the same id, must go first because write_new_file refuses an
    // existing file.
    fs::remove(temporary, ec);
    if (!write_new_file(temporary, encode_preset(preset))) {
        fs::remove(temporary, ec);
        fail(error, "cannot write " + utf8(temporary));
        return std::nullopt;
    }
    if (!move_file(temporary, file, replace)) {
        // The move has already decided the outcome; this only picks the wording of the message.
        const bool exists = fs::exists(file, ec);
        fs::remove(temporary, ec);
        fail(error, exists ? "a preset file named " + utf8(file.filename()) + " exists already"
                           : "cannot write " + utf8(file));
        return std::nullopt;
    }
    return file;
}

}  // namespace

// Takes the environment's values as arguments and reads nothing itself. The first absolute path
// wins, in the order appdata, xdg_data_home, home: with only home set to /home/me, vendor V and
// product P give /home/me/.local/share/V/P/Presets.
std::optional<fs::path> user_preset_folder_from(const std::optional<fs::path>& appdata,
                                                const std::optional<fs::path>& xdg_data_home,
                                                const std::optional<fs::path>& home,
                                                std::string_view vendor, std::string_view product) {
    std::optional<fs::path> base = absolute_folder(appdata);
    if (!base) base = absolute_folder(xdg_data_home);
    if (!base) {
        if (const auto h = absolute_folder(home)) base = *h / ".local" / "share";
    }
    if (!base) return std::nullopt;
    return *base / from_utf8(vendor) / from_utf8(product) / "Presets";
}

std::optional<fs::path> user_preset_folder(std::string_view vendor, std::string_view product) {
#ifdef _WIN32
    return user_preset_folder_from(environment_path(L"APPDATA"), std::nullopt, std::nullopt, vendor,
                                   product);
#else
    return user_preset_folder_from(std::nullopt, environment_path("XDG_DATA_HOME"),
                                   environment_path("HOME"), vendor, product);
#endif
}

// Different names can end in the same file name: "A/B" and "A:B" both become "A_B" before the
// extension. Callers settle such a clash through write_preset's replace argument.
fs::path preset_file_name(std::string_view name) {
    std::string stem;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Path separators, the characters Windows refuses, control
        // characters; bytes of UTF-8 sequences pass.
        const bool refused = u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' ||
                             c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        stem += refused ? '_' : c;
    }
    // No hidden files, no "." or "..", no trailing dots or spaces (Windows
    // drops them).
    while (!stem.empty() && (stem.front() == '.' || stem.front() == ' '))
        stem.erase(0, 1);
    // Trimming runs after the replacement, so "../Bass." first becomes ".._Bass." and then
    // "_Bass".
    while (!stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();
    // A name made only of dots and spaces has nothing left by now.
    if (stem.empty()) stem = "Preset";
    // Device names Windows keeps for itself, whatever the extension.
    static constexpr std::string_view kReserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                     "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    std::string upper = stem;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The whole stem is compared in upper case: "con" becomes "con_", while "Console" stays as it
    // is.
    if (std::find(std::begin(kReserved), std::end(kReserved), upper) != std::end(kReserved)) {
        stem += '_';
    }
    stem += kPresetExtension;
    return from_utf8(stem);
}

std::optional<Preset> read_preset_file(const fs::path& file, std::string* error) {
    std::error_code ec;
    // Folders and pipes are turned away before the open, which could block on a pipe.
    if (!fs::is_regular_file(file, ec)) {
        fail(error, "not a regular file");
        return std::nullopt;
    }
    const auto size = fs::file_size(file, ec);
    // Checked before reading, so that a huge file is not pulled into memory just to be rejected.
    if (ec || size > kLargestPresetFile) {
        fail(error, ec ? "cannot read its size" : "too large for a preset");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened leaves failbit set without eofbit, which this test reports.
    if (!in.good() && !in.eof()) {
        fail(error, "cannot read it");
        return std::nullopt;
    }
    return decode_preset(text, error);
}

std::vector<PresetFileEntry> list_presets(const fs::path& folder) {
    std::vector<PresetFileEntry> presets;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // With the error_code overloads, a folder that cannot be opened, such as one not created yet,
    // gives an empty list, and an error while advancing ends the listing with what was found so
    // far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        if (!is_preset_file(file) || utf8(file.filename()).front() == '.') continue;
        std::string why;
        if (auto preset = read_preset_file(file, &why)) {
            presets.push_back({file, std::move(*preset)});
        } else {
            log_warn(kFrameworkLogTarget, "Skipped preset file " + utf8(file) + ": " + why);
        }
    }
    // Directory order is unspecified, so the path breaks ties between equal names to keep the list
    // steady. Names compare by bytes, which puts "Zebra" before "apple".
    std::sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
        return a.preset.info.name != b.preset.info.name ? a.preset.info.name < b.preset.info.name
                                                        : a.file < b.file;
    });
    return presets;
}

std::optional<fs::path> save_preset(const fs::path& folder, const Preset& preset, bool replace,
                                    std::string* error) {
    if (preset.info.name.empty() || preset.info.name.size() > kMaxPresetName) {
        fail(error, "a preset's name has 1 to " + std::to_string(kMaxPresetName) + " bytes");
        return std::nullopt;
    }
    // With replace false, this also fails when a preset of another name already occupies the same
    // file name.
    return write_preset(folder / preset_file_name(preset.info.name), preset, replace, error);
}

std::optional<fs::path> rename_preset(const fs::path& file, std::string_view new_name,
                                      std::string* error) {
    // The name is stored inside the file, so renaming rewrites the content; the state, author and
    // description are carried over from this read.
    auto preset = read_preset_file(file, error);
    if (!preset) return std::nullopt;
    if (new_name.empty() || new_name.size() > kMaxPresetName) {
        fail(error, "a preset's name has 1 to " + std::to_string(kMaxPresetName) + " bytes");
        return std::nullopt;
    }
    preset->info.name = std::string(new_name);
    const fs::path target = file.parent_path() / preset_file_name(new_name);
    // Same file name (a change of case or of refused characters only): the
    // new content replaces the old in one step.
    std::error_code ec;
    // equivalent catches two spellings of one file, such as "warm" and "Warm" on a file system
    // that ignores case. If the target does not exist it returns false, and the write then refuses
    // to replace anything.
    const bool same = target == file || fs::equivalent(target, file, ec);
    auto written = write_preset(target, *preset, same, error);
    // The old file goes only once the new one is in place, so a failed write leaves the preset as
    // it was. When both are the same file, removing it would delete what was just written.
    if (written && !same) fs::remove(file, ec);
    return written;
}

bool delete_preset(const fs::path& file, std::string* error) {
    std::error_code ec;
    // remove returns false both on an error and when there was nothing to remove; ec tells the two
    // apart for the message.
    if (!fs::remove(file, ec)) {
        fail(error, ec ? "cannot remove " + utf8(file) + ": " + ec.message()
                       : utf8(file) + " does not exist");
        return false;
    }
    return true;
}

}  // namespace sorn::framework
