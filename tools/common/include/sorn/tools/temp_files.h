#pragma once
// The hidden temporary files of this process, ".<name>.sorn-<pid>-<n>.tmp",
// kept in one registry so that an interruption can remove them all at once,
// and the sweep that removes such files left behind by processes that no
// longer exist (killed before they could clean up).
//
// Every operation locks the registry: creating, renaming into place and
// removing a temporary file never cross an abandonment, so after
// abandon_temp_files() no temporary file of this process remains, no new
// one appears and none is written to. File I/O: not for a real-time thread.

#include <cstddef>
#include <functional>
#include <string>

namespace sorn::tools {

// The temporary name beside `final_path` for attempt `n`.
std::string temp_name_for(const std::string& final_path, unsigned n);

// Runs `create` (which opens `temp_path`, in the open folder `folder`,
// exclusively and returns the descriptor, or -1 with errno set) under the
// registry's lock and registers the file when it was made. Returns the
// descriptor; -1 with errno ECANCELED once the registry has been abandoned.
// Before the first file in a folder, sweeps that folder. The file is removed
// through `folder`, which must stay open while the file is registered.
int create_registered(int folder, const std::string& temp_path, const std::function<int()>& create);

// Runs `finish` (the rename into place) under the lock and unregisters the
// file, which has then gone; when `finish` throws, the file stays registered.
// Returns false, without running it, once the registry has been abandoned.
bool finish_registered(const std::string& temp_path, const std::function<void()>& finish);

// Removes the file if it is still registered.
void remove_registered(const std::string& temp_path) noexcept;

// Removes every registered file and refuses new ones from now on. First
// waits for the writes into them in progress (see TempWrite) and admits no
// new one.
void abandon_temp_files() noexcept;

// Held for each write into a registered temporary file, and only for the
// write itself, on any thread: once abandon_temp_files() has begun no write
// is admitted, and it removes the files only after every admitted write has
// ended, so nothing is written into a file after it was removed. Lock-free.
class TempWrite {
public:
    TempWrite() noexcept;
    ~TempWrite();
    TempWrite(const TempWrite&) = delete;
    TempWrite& operator=(const TempWrite&) = delete;
    // False once the files are being abandoned: do not write.
    [[nodiscard]] bool admitted() const noexcept { return admitted_; }

private:
    bool admitted_;
};

// Removes, in `folder`, the temporary files of processes that no longer
// exist. Once per folder per process; returns how many were removed.
std::size_t sweep_stale_temp_files(const std::string& folder);

}  // namespace sorn::tools
