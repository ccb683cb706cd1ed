#pragma once
// The environment and identity of the test process, the same way on Linux and
// Windows: host drivers point the plug-in's log at a file of their own before
// they load the library.

#include <string>

namespace sorn::test {

void set_environment(const char* name, const std::string& value);

// The plug-in library a host driver loads: the file the environment variable
// names when it is set and not empty (an installed copy, to test what a
// package or an installer put in place), else `built`, the build tree's own.
std::string library_under_test(const char* variable, const char* built);

// Distinguishes the test processes ctest runs at the same time.
long process_id();

}  // namespace sorn::test
