/*
 * Puts a counting thread between an unseekable input and the pipe libsndfile reads. The
 * constructor reads and parses the head on the caller's thread, mends a zero data size in it, then
 * opens the pipe and eventfd and starts run() with the head. run() writes the head, then copies
 * input to pipe until the input ends, a write fails or the eventfd fires. It publishes total and
 * error under the mutex before it closes the pipe, so a reader that has seen the end can call
 * bytes_at_end() with little wait.
 */
#include "input_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <vector>

namespace sorn::tools {

namespace {

// A RIFF header longer than this (pictures, long text chunks before the
// audio) is handed on unread: its layout is then not known.
constexpr std::size_t HEAD_LIMIT = 65536;

// Takes errno as it stands, so it has to be called before anything else that may change it.
std::system_error system_failure(const char* what) {
    return {errno, std::generic_category(), what};
}

// A pipe may take only part of a buffer, so this goes on from where the last write stopped. False
// means the rest could not be written, for example because the reading end is closed.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

InputRelay::InputRelay(int fd) : input_(fd) {
    std::string head;
    std::string error;
    bool ended = false;
    RiffLayout layout;
    RiffParse parse = RiffParse::NeedMore;
    while (parse == RiffParse::NeedMore && head.size() < HEAD_LIMIT) {
        char buf[4096];
        // The cap keeps the head from passing HEAD_LIMIT: with 65000 bytes held, at most 536 more
        // are asked for.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, HEAD_LIMIT - head.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                error = std::strerror(errno);
            }
            ended = true;
            break;
        }
        head.append(buf, static_cast<std::size_t>(n));
        // Parsed again from the first byte after each read, since a chunk may have been cut by the
        // previous one.
        parse =
            parse_riff(reinterpret_cast<const unsigned char*>(head.data()), head.size(), layout);
    }
    if (parse == RiffParse::Found) {
        riff_ = layout;
        // An RF64 file gives its length in the ds64 chunk, so a 32-bit field of 0 is left alone
        // there. Found means the field lies wholly within the head, so the four bytes can be
        // overwritten.
        if (!layout.rf64 && layout.size_field == 0) {
            zero_size_ = true;
            std::memset(head.data() + layout.size_field_offset, 0xff, 4);
        }
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw system_failure("pipe");
    }
    reading_end_ = ends[0];
    writing_end_ = ends[1];
    // A larger pipe lets the relay run further ahead of the decoder.
    ::fcntl(writing_end_, F_SETPIPE_SZ, 1 << 20);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        // Built before the closes, which could overwrite errno.
        const std::system_error failure = system_failure("eventfd");
        ::close(reading_end_);
        ::close(writing_end_);
        throw failure;
    }
    // No lock is needed here, as the relay thread does not exist yet. Setting done_ makes run()
    // send the head and read no further.
    if (ended) {
        // The whole stream is in the head already.
        total_ = head.size();
        error_ = error;
        done_ = true;
    }
    thread_ = std::thread([this, h = std::move(head)]() mutable { run(std::move(h)); });
}

InputRelay::~InputRelay() {
    const std::uint64_t one = 1;
    // The eventfd is never read back, so it stays readable and the next poll returns even if the
    // thread is busy now. A thread blocked on a full pipe is not in poll: it gets out because the
    // caller has closed the reading end, which fails the write.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
}

void InputRelay::run(std::string head) noexcept {
    // A reader gone (libsndfile done before the end) makes the write fail
    // with EPIPE: this thread's own business, never the process's signal.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    bool more = write_all(writing_end_, head.data(), head.size());
    // Counts bytes read from the input, whether or not the pipe took them.
    std::uint64_t total = head.size();
    std::string error;
    {
        std::lock_guard lock(mutex_);
        more = more && !done_;
    }
    std::vector<char> buf(65536);
    while (more) {
        // Waiting on both descriptors lets the destructor interrupt a wait for input that may
        // never come; a plain blocking read could not be woken so.
        pollfd fds[2] = {{input_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            break;
        }
        // Looked at before the input, so that a stop wins even while data keeps arriving. The
        // input's own revents need no check: the read below reports a hangup or an error.
        if (fds[1].revents != 0) {
            break;
        }
        const ssize_t n = ::read(input_, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                error = std::strerror(errno);
            }
            break;
        }
        total += static_cast<std::uint64_t>(n);
        more = write_all(writing_end_, buf.data(), static_cast<std::size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        // When the constructor met the end, its total and error stand; the local error is empty
        // and would wipe out a read failure found there.
        if (!done_) {
            done_ = true;
            total_ = total;
            error_ = error;
        }
    }
    ended_.notify_all();
    // The end of the stream for libsndfile, only now that the count is in.
    ::close(writing_end_);
}

// The predicate covers a relay that finished before this call as well as a spurious wakeup.
// Nothing writes error_ once done_ is set, which is why error() can read it without the lock
// afterwards.
std::uint64_t InputRelay::bytes_at_end() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return done_; });
    return total_;
}

}  // namespace sorn::tools
