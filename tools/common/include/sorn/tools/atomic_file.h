#pragma once
// Files that appear whole or not at all. A TempFile is created beside its
// final path (the same folder, so the rename that finishes it is atomic) and
// commit() renames it into place; a TempFile dropped without commit() removes
// itself, so an error or an interruption never leaves a half-written file
// under the final name.
//
// Errors are thrown as FileError with a message that names the final path.
// File I/O: not for a real-time thread.

#include <stdexcept>
#include <string>
#include <string_view>

namespace sorn::tools {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TempFile {
public:
    // Creates ".<name>.sorn-<pid>-<n>.tmp" beside `final_path`, with the
    // permissions a new file gets from the umask.
    explicit TempFile(std::string final_path);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The open descriptor. release_fd() hands its ownership to the caller
    // (who must close it before commit()).
    [[nodiscard]] int fd() const noexcept { return fd_; }
    int release_fd() noexcept;
    [[nodiscard]] const std::string& path() const noexcept { return temp_path_; }
    [[nodiscard]] const std::string& final_path() const noexcept { return final_path_; }

    // Renames the temporary file to the final path. Without `overwrite` an
    // existing file there is kept and the commit fails (checked by the kernel
    // at the moment of the rename, so there is no window for a race).
    void commit(bool overwrite);

private:
    std::string final_path_;
    std::string temp_path_;
    int fd_ = -1;
};

// Writes `bytes` to `path` through a TempFile.
void write_file_atomically(const std::string& path, std::string_view bytes, bool overwrite);

}  // namespace sorn::tools
