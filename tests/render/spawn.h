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
};

Spawned spawn(const std::string& program, const std::vector<std::string>& args,
              const SpawnOptions& options = {});

}  // namespace sorn::test
