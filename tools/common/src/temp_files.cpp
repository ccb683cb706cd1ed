#include "sorn/tools/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sorn::tools {

namespace {

constexpr std::string_view MARK = ".sorn-";
constexpr std::string_view SUFFIX = ".tmp";

// A registered file, removed by its name within its open folder: a folder
// renamed meanwhile loses it all the same.
struct LiveFile {
    int folder;
    std::string name;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, LiveFile> live;  // by path
    std::unordered_set<std::string> swept;           // folders, as named by their paths
    bool abandoned = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The writes in progress, and whether the files are being abandoned. A write
// counts itself in, then looks; abandoning sets the flag, then waits for the
// count: one of the two always sees the other.
std::atomic<int> g_writes{0};
std::atomic<bool> g_abandoning{false};

std::string folder_of(const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// The process id in ".<name>.sorn-<pid>-<n>.tmp", or nullopt for any other name.
std::optional<long> temp_owner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.' || name.size() <= SUFFIX.size() ||
        name.substr(name.size() - SUFFIX.size()) != SUFFIX) {
        return std::nullopt;
    }
    name.remove_suffix(SUFFIX.size());
    const auto mark = name.rfind(MARK);
    if (mark == std::string_view::npos || mark == 0) {
        return std::nullopt;
    }
    const std::string_view tail = name.substr(mark + MARK.size());  // "<pid>-<n>"
    const auto dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) {
        return std::nullopt;
    }
    long pid = 0;
    const auto [end, err] = std::from_chars(tail.data(), tail.data() + dash, pid);
    if (err != std::errc() || end != tail.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    for (char c : tail.substr(dash + 1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return pid;
}

bool process_gone(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Under the lock. `folder_fd` is the folder open, or -1 to open it by name.
std::size_t sweep_locked(Registry& r, const std::string& folder, int folder_fd) {
    if (!r.swept.insert(folder).second) {
        return 0;
    }
    const int fd = folder_fd >= 0 ? ::dup(folder_fd)
                                  : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr && fd >= 0) {
        ::close(fd);
    }
    if (dir == nullptr) {
        return 0;  // the write that follows reports what is wrong with the folder
    }
    const long self = static_cast<long>(::getpid());
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        const auto owner = temp_owner(name);
        if (!owner) {
            continue;
        }
        const std::string path = (std::filesystem::path(folder) / std::string(name)).string();
        // Our own id on a file we do not hold: a dead process had it before us.
        if (*owner == self ? r.live.count(path) != 0 : !process_gone(*owner)) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

std::string temp_name_for(const std::string& final_path, unsigned n) {
    const std::filesystem::path p(final_path);
    // Built by appending: GCC 12 warns falsely about overlap on "." + string.
    std::string name(1, '.');
    name.append(p.filename().string());
    name.append(MARK);
    name.append(std::to_string(::getpid()));
    name.push_back('-');
    name.append(std::to_string(n));
    name.append(SUFFIX);
    return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

int create_registered(int folder, const std::string& temp_path,
                      const std::function<int()>& create) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.abandoned) {
        errno = ECANCELED;
        return -1;
    }
    sweep_locked(r, folder_of(temp_path), folder);
    const int fd = create();
    if (fd >= 0) {
        r.live.insert_or_assign(
            temp_path, LiveFile{folder, std::filesystem::path(temp_path).filename().string()});
    }
    return fd;
}

bool finish_registered(const std::string& temp_path, const std::function<void()>& finish) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.abandoned) {
        return false;
    }
    finish();  // when it throws, the file stays registered for its owner to remove
    r.live.erase(temp_path);
    return true;
}

void remove_registered(const std::string& temp_path) noexcept {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (const auto it = r.live.find(temp_path); it != r.live.end()) {
        ::unlinkat(it->second.folder, it->second.name.c_str(), 0);
        r.live.erase(it);
    }
}

TempWrite::TempWrite() noexcept : admitted_(true) {
    g_writes.fetch_add(1);
    if (g_abandoning.load()) {
        g_writes.fetch_sub(1);
        admitted_ = false;
    }
}

TempWrite::~TempWrite() {
    if (admitted_) {
        g_writes.fetch_sub(1);
    }
}

void abandon_temp_files() noexcept {
    g_abandoning.store(true);
    // A write takes a moment; the process is on its way out meanwhile.
    while (g_writes.load() > 0) {
        ::usleep(200);
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.abandoned = true;
    for (const auto& [path, file] : r.live) {
        ::unlinkat(file.folder, file.name.c_str(), 0);
    }
    r.live.clear();
}

std::size_t sweep_stale_temp_files(const std::string& folder) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return sweep_locked(r, folder, -1);
}

}  // namespace sorn::tools
