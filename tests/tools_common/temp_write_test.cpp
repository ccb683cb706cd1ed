// Abandoning the temporary files on a signal must leave nothing that a
// thread can still write into: a write in progress ends first, and no new
// one starts. Abandoning is for good, so each case runs in a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "sorn/tools/atomic_file.h"
#include "sorn/tools/temp_files.h"

namespace {

namespace fs = std::filesystem;
using sorn::tools::TempFile;
using sorn::tools::TempWrite;

std::string fresh_folder() {
    std::string pattern = (fs::temp_directory_path() / "sorn-temp-write-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

// A writer thread appends to a temporary file without pause while the
// files are abandoned under it.
int abandon_under_a_busy_writer() {
    const std::string folder = fresh_folder();
    TempFile file(folder + "/out.wav");
    std::atomic<int> writes{0};
    std::atomic<int> refused{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const char block[4096] = {};
        while (!done.load()) {
            const TempWrite write;
            if (!write.admitted()) {
                refused.fetch_add(1);
                continue;
            }
            if (::write(file.fd(), block, sizeof block) == sizeof block) {
                writes.fetch_add(1);
            }
        }
    });
    while (writes.load() < 50) {
        std::this_thread::yield();
    }
    sorn::tools::abandon_temp_files();
    struct stat after {};
    ::fstat(file.fd(), &after);
    const bool gone = fs::is_empty(folder);
    // Time for the writer to go on, were it let through.
    const int written = writes.load();
    while (refused.load() < 1000 && writes.load() < written + 100) {
        std::this_thread::yield();
    }
    done.store(true);
    writer.join();
    struct stat later {};
    ::fstat(file.fd(), &later);
    fs::remove_all(folder);
    return gone && after.st_nlink == 0 && later.st_size == after.st_size ? 0 : 1;
}

TEST(TempWriteDeathTest, nothing_is_written_into_a_temporary_file_once_it_is_abandoned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(abandon_under_a_busy_writer()), testing::ExitedWithCode(0), "");
}

}  // namespace
