/*
 * Judges a screenshot's path before the work and writes the finished picture after it.
 * check_screenshot_path only looks at the path and reserves nothing, so write_screenshot resolves
 * it again when it writes. The picture is encoded in memory first, then goes to a temporary file
 * that takes the final name only at the commit.
 */
#include "screenshot_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "interrupt.h"
#include "options.h"
#include "sorn/framework/gui/png_writer.h"
#include "sorn/tools/atomic_file.h"
#include "sorn/tools/temp_files.h"

namespace sorn::preview {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

void check_screenshot_path(const std::string& path) {
    const std::string refused = "cannot write the screenshot '" + path + "': ";
    struct stat st {};
    // lstat sees the link itself, so a link to nothing is told apart from a path where nothing
    // exists, which is allowed as a new file.
    if (::lstat(path.c_str(), &st) == 0) {
        // stat follows a symbolic link to what it names.
        if (::stat(path.c_str(), &st) != 0)
            throw UsageError(refused + "it is a symbolic link to nothing that exists");
        if (!S_ISREG(st.st_mode))
            throw UsageError(refused + "it is " + kind_of(st.st_mode) +
                             "; sorn-preview writes only regular files");
        return;
    }
    // Only ENOENT can mean a new file; other errors, such as a folder that may not be searched,
    // are reported as they are.
    if (errno != ENOENT) throw UsageError(refused + std::strerror(errno));
    const std::filesystem::path p(path);
    // A bare name such as "shot.png" has no parent path, so the current folder is checked.
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw UsageError(refused + "there is no folder '" + folder + "'");
}

void write_screenshot(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> rgba) {
    const std::vector<std::uint8_t> png = framework::gui::encode_png(width, height, rgba);
    if (png.empty()) throw std::runtime_error("the image's size does not match its pixels");
    const WritingScope writing;
    if (interrupt_signal() != 0) return;
    const tools::WriteTarget target = tools::resolve_write_target(path);
    tools::TempFile file(target.path);
    std::size_t done = 0;
    while (done < png.size()) {
        if (interrupt_signal() != 0) return;  // the temporary file removes itself
        // write may take only part of the data, so done moves on by what was taken. After EINTR
        // the loop starts again and looks at the signal before another write.
        const ssize_t n = ::write(file.fd(), png.data() + done, png.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw tools::FileError("cannot write '" + path + "': " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    // The last look before the commit: a signal seen here still leaves the old file in place.
    if (interrupt_signal() != 0) return;
    file.commit(/*overwrite=*/true);
}

}  // namespace sorn::preview
