/*
 * Starts a program with posix_spawn and collects what it writes. The constructor gives the child
 * its three standard streams and keeps only the read ends of output and error; wait() drains both
 * until they end, then reaps the process and turns its status into one number. The destructor
 * kills and reaps a child nobody waited for. Since output is read only in wait(), a child that
 * writes more than a pipe holds stalls until then.
 */
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace sorn::test {

namespace {

// Takes both error styles: pipe2 returns -1 and sets errno, while posix_spawn returns the error
// number itself.
void check(int rc, const char* what) {
    if (rc != 0) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(rc == -1 ? errno : rc));
    }
}

}  // namespace

namespace {

// A pseudo-terminal's two ends: the one to read, the one the child writes.
void open_terminal(int& read_end, int& write_end) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. The other side can be
    // opened only after grantpt and unlockpt.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        throw std::runtime_error("cannot open the pseudo-terminal");
    }
    read_end = master;
    write_end = slave;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const SpawnOptions& options, const SpawnIo& io) {
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (options.stdout_on_terminal) {
        open_terminal(out_pipe[0], out_pipe[1]);
    } else {
        check(::pipe2(out_pipe, O_CLOEXEC), "pipe");
    }
    int err_read = -1;
    int err_write = -1;
    if (options.stderr_on_terminal) {
        open_terminal(err_read, err_write);
    } else {
        check(::pipe2(err_pipe, O_CLOEXEC), "pipe");
        err_read = err_pipe[0];
        err_write = err_pipe[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag and survive into the program, while the
    // originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write, STDERR_FILENO);
    // Opened here without blocking: posix_spawn waits for the child's exec,
    // and a FIFO opened in the child would wait for a writer that is this
    // process. Blocking again once open, so that reads wait as in a shell.
    const std::string in = io.stdin_path.empty() ? "/dev/null" : io.stdin_path;
    const int in_fd = ::open(in.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in_fd < 0) {
        throw std::runtime_error("cannot open " + in);
    }
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) & ~O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
    // Standard input is already open by now, so a relative stdin_path is resolved against the
    // test's folder, not this one.
    if (!options.working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    }

    // These pointers borrow from program and args, which outlive the call to posix_spawn. The list
    // must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    // The child starts with default signal dispositions, whatever the test's.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask, so that signals blocked in the test thread still reach the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    // The parent's write ends are closed below too: while it held one, wait() would never see that
    // stream end.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_write);
    ::close(in_fd);
    // The throw leaves the constructor, so the destructor will not run and the read ends must be
    // closed here.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_read);
        check(rc, "posix_spawn");
    }
    pid_ = pid;
    out_ = out_pipe[0];
    err_ = err_read;
    // With no reader left, a later write to the pipe raises SIGPIPE in the child, which by default
    // ends it. The -1 tells wait() to skip this stream.
    if (io.stdout_closed) {
        ::close(out_);
        out_ = -1;
    }
}

Child::~Child() {
    // After wait() the process id may belong to another process, so it must not be signalled
    // again.
    if (!waited_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

// For use before wait(), while the id still surely names this child.
void Child::signal(int signal) const {
    ::kill(pid_, signal);
}

Spawned Child::wait() {
    Spawned result;
    // Both streams are polled together, because a child blocked on a full error pipe would never
    // finish its output. poll ignores negative descriptors, which is how a closed stream drops
    // out.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = (out_ >= 0 ? 1 : 0) + (err_ >= 0 ? 1 : 0);
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included, so data left in the pipe is still
            // drained before the end is seen.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buf[65536];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of file; a terminal whose other side has closed says EIO.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    out_ = err_ = -1;

    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    waited_ = true;
    // An exit code of 3 stays 3; death by SIGKILL, signal 9, gives 137, as a shell reports it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const SpawnOptions& options, const SpawnIo& io) {
    return Child(program, args, options, io).wait();
}

}  // namespace sorn::test
