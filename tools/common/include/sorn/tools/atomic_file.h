#pragma once
// Files that appear whole or not at all. A TempFile is created beside its
// final path (the same folder, so the rename that finishes it is atomic) and
// commit() flushes it to the disk and renames it into place; a TempFile
// dropped without commit() removes itself, so an error or an interruption
// never leaves a half-written file under the final name. The folder is held
// open from the start: a folder renamed or moved meanwhile still receives
// the finished file (or loses the temporary one), wherever it now is.
//
// Only regular files are ever replaced: a device, a FIFO, a folder or a
// dangling symbolic link is refused, and a symbolic link is written through
// (the regular file it names is replaced; the link stays).
//
// Errors are thrown as FileError with a message that names the final path.
// File I/O: not for a real-time thread.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorn::tools {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where writing `path` lands: the path itself, or the regular file at the end
// of its symbolic links.
struct WriteTarget {
    std::string path;       // the file that is created or replaced
    bool exists = false;    // a regular file is there now
    std::size_t links = 0;  // its hard links, when it exists
};

// Throws FileError when `path` names anything but a regular file, a missing
// one, or a symbolic link that leads to either of those in an existing folder.
WriteTarget resolve_write_target(const std::string& path);

class TempFile {
public:
    // Opens the folder of `final_path` (which must be resolved already) and
    // creates ".<name>.sorn-<pid>-<n>.tmp" in it, with the permissions a new
    // file gets from the umask. Leftovers of dead processes in the same
    // folder are removed first.
    explicit TempFile(std::string final_path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The open descriptor; it stays the TempFile's until commit().
    [[nodiscard]] int fd() const noexcept { return fd_; }
    [[nodiscard]] const std::string& path() const noexcept { return temp_path_; }
    [[nodiscard]] const std::string& final_path() const noexcept { return final_path_; }

    // Renames the temporary file to the final path, after flushing it to the
    // disk, and flushes the folder after. Without `overwrite` an existing
    // file there is kept and the commit fails (checked by the kernel at the
    // moment of the rename, so there is no window for a race). A replaced
    // file's permission bits carry over. Returns how many other hard links
    // the replaced file had (they keep the old content); 0 for a new file.
    std::size_t commit(bool overwrite);

private:
    // A descriptor closed on destruction, also when the constructor throws.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    };

    std::string final_path_;
    std::string final_name_;  // within the folder
    std::string temp_path_;   // empty once committed
    std::string temp_name_;
    Descriptor folder_;
    int fd_ = -1;
};

// Writes `bytes` to `path` (through its symbolic links) via a TempFile.
// Returns what commit() returns.
std::size_t write_file_atomically(const std::string& path, std::string_view bytes, bool overwrite);

}  // namespace sorn::tools
