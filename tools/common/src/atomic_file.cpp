/*
 * Replaces or creates a file so that its final name shows either the old content or the complete
 * new one. Bytes go to a temporary file in the same folder, and commit() then flushes it and
 * renames it over the final name. Creation, writes and the rename each pass through the temp_files
 * helpers, which can refuse them, and a refusal ends in an "interrupted" error. A TempFile
 * destroyed before a successful rename removes its temporary file, so a failure up to then leaves
 * the target as it was.
 */
#include "sorn/tools/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sorn/tools/temp_files.h"

namespace sorn::tools {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
    throw FileError("cannot write '" + path + "': " + std::strerror(err));
}

// Expects a mode already known not to be a regular file. A symbolic link has no case of its own
// and gets the last, general answer.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Some file systems cannot sync a folder and say so; nothing more to do there.
void sync_folder(int folder, const std::string& final_path) {
    if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS) {
        // The rename is done by now, so this error does not mean that the old content is still
        // there.
        throw FileError("'" + final_path +
                        "' was written, but its folder could not be flushed to the disk: " +
                        std::strerror(errno));
    }
}

}  // namespace

WriteTarget resolve_write_target(const std::string& path) {
    WriteTarget target;
    target.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return target;  // a new file; its folder is checked when it is created
        }
        fail(path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        // A rename over the link itself would replace the link, so the path is resolved to the
        // file it names.
        const fs::path named = fs::weakly_canonical(fs::absolute(path, ec), ec);
        // Unlike lstat, stat follows the link: from here on, st holds the mode and link count of
        // the file it leads to.
        if (ec || ::stat(path.c_str(), &st) != 0) {
            throw FileError("'" + path +
                            "' is a symbolic link to nothing that exists: sorn-render writes "
                            "only through a link to a regular file");
        }
        target.path = named.string();
    }
    if (!S_ISREG(st.st_mode)) {
        throw FileError("'" + path + "' is " + kind_of(st.st_mode) +
                        ": sorn-render writes only regular files");
    }
    target.exists = true;
    target.links = static_cast<std::size_t>(st.st_nlink);
    return target;
}

TempFile::Descriptor::~Descriptor() {
    if (fd >= 0) {
        ::close(fd);
    }
}

TempFile::TempFile(std::string final_path) : final_path_(std::move(final_path)) {
    const fs::path p(final_path_);
    final_name_ = p.filename().string();
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    // The folder stays open until the object goes, so creating, renaming and flushing all act on
    // this folder even if its path changes meanwhile.
    folder_.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_.fd < 0) {
        fail(final_path_, errno);
    }
    // Shared by all TempFile objects in the process, so every attempt, on any thread, draws a new
    // number.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = temp_name_for(final_path_, counter.fetch_add(1));
        std::string name = fs::path(path).filename().string();
        fd_ = create_registered(folder_.fd, path, [&] {
            return ::openat(folder_.fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
        if (fd_ >= 0) {
            temp_path_ = std::move(path);
            temp_name_ = std::move(name);
            return;
        }
        if (errno == ECANCELED) {
            throw FileError("'" + final_path_ + "' was not written: interrupted");
        }
        // EEXIST means another file has this name, which O_EXCL refuses to open, so the next
        // number is tried. Other errors would not go away with a new name.
        if (errno != EEXIST) {
            fail(final_path_, errno);
        }
    }
    throw FileError("cannot write '" + final_path_ + "': no free temporary name");
}

TempFile::~TempFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temp_path_.empty()) {
        remove_registered(temp_path_);
    }
}

std::size_t TempFile::commit(bool overwrite) {
    const int folder = folder_.fd;
    const char* temp = temp_name_.c_str();
    const char* name = final_name_.c_str();
    std::size_t other_links = 0;
    struct stat old {};
    if (overwrite && ::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0) {
        // Checked again now: the folder may have changed since planning.
        if (!S_ISREG(old.st_mode)) {
            throw FileError("'" + final_path_ + "' is " + kind_of(old.st_mode) +
                            ": sorn-render writes only regular files");
        }
        // The rename brings a new inode, so the old permission bits are copied first; 0777 drops
        // set-user-ID, set-group-ID and sticky, so 04755 becomes 0755.
        if (::fchmod(fd_, old.st_mode & 0777) != 0) {
            fail(final_path_, errno);
        }
        // The other hard links keep the old content after the rename: a link count of 3 returns 2.
        other_links = old.st_nlink > 1 ? static_cast<std::size_t>(old.st_nlink - 1) : 0;
    }
    // On the disk before it takes the name: a power cut must never leave a
    // renamed but empty file.
    if (::fsync(fd_) != 0) {
        fail(final_path_, errno);
    }
    const int fd = fd_;
    // Cleared before closing, so that the destructor cannot close the same number again if close
    // reports an error.
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(final_path_, errno);
    }

    // Both names within the open folder, wherever it is by now.
    int err = 0;
    const bool ran = finish_registered(temp_path_, [&] {
        if (overwrite) {
            if (::renameat(folder, temp, folder, name) != 0) {
                fail(final_path_, errno);
            }
            return;
        }
        if (::renameat2(folder, temp, folder, name, RENAME_NOREPLACE) == 0) {
            return;
        }
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the no-replace flag: a hard link refuses to
            // replace as well.
            if (::linkat(folder, temp, folder, name, 0) == 0) {
                ::unlinkat(folder, temp, 0);
                err = 0;
                return;
            }
            // The link's own error replaces the rename's, so an existing target gives the same
            // EEXIST message either way.
            err = errno;
        }
        if (err == EEXIST) {
            throw FileError("'" + final_path_ + "' already exists (use --force to overwrite it)");
        }
        fail(final_path_, err);
    });
    if (!ran) {
        throw FileError("'" + final_path_ + "' was not written: interrupted");
    }
    // An empty path tells the destructor there is nothing left to remove. It is cleared before the
    // folder flush, which may throw.
    temp_path_.clear();
    sync_folder(folder, final_path_);
    return other_links;
}

std::size_t write_file_atomically(const std::string& path, std::string_view bytes, bool overwrite) {
    const WriteTarget target = resolve_write_target(path);
    TempFile file(target.path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Taken anew for each write, so an interruption can be noticed between two of them.
        const TempWrite write;
        if (!write.admitted()) {
            throw FileError("'" + path + "' was not written: interrupted");
        }
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, errno);
        }
        // A write may take fewer bytes than asked: if 6 of 10 go out, the next starts at offset 6
        // with 4 left.
        done += static_cast<std::size_t>(n);
    }
    return file.commit(overwrite);
}

}  // namespace sorn::tools
