#pragma once
// The environment and identity of the test process, the same way on Linux and
// Windows: host drivers point the plug-in's log at a file of their own before
// they load the library.

#include <string>

namespace sorn::test {

void set_environment(const char* name, const std::string& value);

// Distinguishes the test processes ctest runs at the same time.
long process_id();

}  // namespace sorn::test
