#include "sorn/tools/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sorn::tools {

namespace {

std::string temp_name_for(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(path);
    // Built by appending: GCC 12 warns falsely about overlap on "." + string.
    std::string name(1, '.');
    name.append(p.filename().string());
    name.append(".sorn-");
    name.append(std::to_string(::getpid()));
    name.push_back('-');
    name.append(std::to_string(counter.fetch_add(1)));
    name.append(".tmp");
    return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

[[noreturn]] void fail(const std::string& path, int err) {
    throw FileError("cannot write '" + path + "': " + std::strerror(err));
}

}  // namespace

TempFile::TempFile(std::string final_path) : final_path_(std::move(final_path)) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path_ = temp_name_for(final_path_);
        fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            return;
        }
        if (errno != EEXIST) {
            const int err = errno;
            temp_path_.clear();
            fail(final_path_, err);
        }
    }
    temp_path_.clear();
    throw FileError("cannot write '" + final_path_ + "': no free temporary name");
}

TempFile::~TempFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
    }
}

int TempFile::release_fd() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void TempFile::commit(bool overwrite) {
    if (fd_ >= 0) {
        const int fd = release_fd();
        if (::close(fd) != 0) {
            fail(final_path_, errno);
        }
    }
    if (overwrite) {
        if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
            fail(final_path_, errno);
        }
        temp_path_.clear();
        return;
    }
    if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, final_path_.c_str(),
                    RENAME_NOREPLACE) == 0) {
        temp_path_.clear();
        return;
    }
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace flag: a hard link refuses to
        // replace as well.
        if (::link(temp_path_.c_str(), final_path_.c_str()) == 0) {
            ::unlink(temp_path_.c_str());
            temp_path_.clear();
            return;
        }
        err = errno;
    }
    if (err == EEXIST) {
        throw FileError("'" + final_path_ + "' already exists (use --force to overwrite it)");
    }
    fail(final_path_, err);
}

void write_file_atomically(const std::string& path, std::string_view bytes, bool overwrite) {
    TempFile file(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    file.commit(overwrite);
}

}  // namespace sorn::tools
