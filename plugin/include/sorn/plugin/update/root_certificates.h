#pragma once
// The public web root certificates built into the library (PEM, generated from
// the build machine's Mozilla-derived CA bundle). The update check trusts these
// and nothing else. No allocation; any thread.

#include <string_view>

namespace sorn::plugin::update {

std::string_view builtin_root_certificates();

}  // namespace sorn::plugin::update
