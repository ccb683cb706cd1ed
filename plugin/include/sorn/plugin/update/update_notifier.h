#pragma once
// What the editor uses of the update notifier.

#include <optional>
#include <string>

namespace sorn::plugin::update {

// Call whenever an editor window is built. The first call in the process
// starts the background check; later calls return at once. Never blocks on the
// network, never throws.
void start_update_check();

// Call every frame: the latest published version when it is newer than the
// running one, nothing otherwise or while the check is still running. Blocks
// only while the check stores its result (a copy of a short text).
std::optional<std::string> newer_version();

}  // namespace sorn::plugin::update
