#pragma once
// Runs a program as a user would from a shell: its own process, arguments as
// given, standard output and error captured whole, the exit status returned.
// Optionally with standard error on a pseudo-terminal, for what a program
// only shows on a terminal.

#include <string>
#include <vector>

namespace sorn::test {

struct Spawned {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct SpawnOptions {
    std::string working_dir;  // empty: the test's own
    bool stderr_on_terminal = false;
    bool stdout_on_terminal = false;
};

// Where standard input comes from and whether anyone reads standard output.
struct SpawnIo {
    std::string
        stdin_path;  // empty: /dev/null; opened by the child (a FIFO waits for its writer there)
    bool stdout_closed = false;  // a pipe whose reading end is closed at once
};

Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const SpawnOptions& options = {}, const SpawnIo& io = {});

// A program started and left running, to be signalled while it works.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const SpawnOptions& options = {}, const SpawnIo& io = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] int pid() const { return pid_; }
    void signal(int signal) const;
    // Collects its output until it ends; then its status.
    Spawned wait();

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
};

}  // namespace sorn::test
