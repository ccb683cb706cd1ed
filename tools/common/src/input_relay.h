#pragma once
// Standard input that is not a regular file (a pipe, a FIFO, a socket),
// handed on to libsndfile through a pipe of our own by a thread that counts
// the bytes: libsndfile drops a frame cut off at the end of a stream
// without a word, and only the count tells it. The head of the stream is
// read first, so that a RIFF file's layout is known before libsndfile
// starts, and a WAV data size of 0 (a writer that never came back to fill
// it in) goes on to libsndfile as 0xffffffff, "to the end of the stream".
//
// Threads: one relay thread per instance, stopped and joined by the
// destructor; the rest runs on the owner's thread.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "riff_layout.h"

namespace sorn::tools {

class InputRelay {
public:
    // Reads the head of `fd` (blocking, as a reader of the stream would),
    // then starts the relay. Throws std::system_error when no pipe or
    // thread can be had.
    explicit InputRelay(int fd);
    ~InputRelay();
    InputRelay(const InputRelay&) = delete;
    InputRelay& operator=(const InputRelay&) = delete;

    // The descriptor libsndfile reads; it is the caller's to close, before
    // the relay is destroyed.
    [[nodiscard]] int reading_end() const noexcept { return reading_end_; }
    // The stream's layout, when it is a RIFF WAVE or RF64 file.
    [[nodiscard]] const std::optional<RiffLayout>& riff() const noexcept { return riff_; }
    // Its data size field said 0 and went on as 0xffffffff.
    [[nodiscard]] bool zero_size_passed_on() const noexcept { return zero_size_; }

    // Waits until the relay has stopped, at the end of its input or at an
    // error there, then gives the bytes it read. Only once the reading end
    // has met the end of the stream: before that the wait could be long.
    std::uint64_t bytes_at_end();
    // After bytes_at_end(): why reading the input failed, if it did.
    [[nodiscard]] const std::string& error() const noexcept { return error_; }

private:
    void run(std::string head) noexcept;

    int input_;
    int reading_end_ = -1;
    int writing_end_ = -1;
    int wake_ = -1;  // an eventfd that stops the relay
    std::optional<RiffLayout> riff_;
    bool zero_size_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::uint64_t total_ = 0;
    std::string error_;
    std::thread thread_;
};

}  // namespace sorn::tools
