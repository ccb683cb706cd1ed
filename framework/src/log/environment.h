#pragma once
// Reading an environment variable as UTF-8 (wide API on Windows, so that
// paths outside the ANSI code page survive).

#include <optional>
#include <string>

namespace sorn::framework::detail {

// nullopt when the variable is unset.
std::optional<std::string> environment_variable(const char* name);

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

}  // namespace sorn::framework::detail
