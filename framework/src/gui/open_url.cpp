#include "sorn/framework/gui/open_url.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace sorn::framework::gui {

bool is_openable_url(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

#ifdef _WIN32

bool open_url(const std::string& url) {
    if (!is_openable_url(url)) return false;
    const int n = MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, nullptr, 0);
    if (n <= 0) return false;
    std::vector<wchar_t> wide(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, url.c_str(), -1, wide.data(), n);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.data(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

#else

namespace {

// xdg-open with one argument, its standard input from /dev/null.
bool spawn_opener(const std::string& argument) {
    // An argument vector, never a shell: the address cannot be read as commands.
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(argument.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // xdg-open ends once the browser has the address; reap it off the GUI
    // thread so no zombie stays behind in the host.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace

bool open_url(const std::string& url) {
    return is_openable_url(url) && spawn_opener(url);
}

bool open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    // Absolute, so that a name starting with "-" is never read as an option.
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    return !ec && spawn_opener(absolute.string());
}

#endif

}  // namespace sorn::framework::gui
