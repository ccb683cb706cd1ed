/*
 * Wraps the environment and process id calls that differ between Windows and POSIX.
 */
#include "support/process_environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace sorn::test {

void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    // An empty value removes the variable here, while setenv keeps it as empty; library_under_test
    // treats both alike.
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string library_under_test(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? named : built;
}

long process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(getpid());
#endif
}

}  // namespace sorn::test
