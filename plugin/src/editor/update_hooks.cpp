#include "sorn/editor/state.h"

namespace sorn::editor {

// Until the update notifier is part of this build, nothing is ever newer.
UpdateHooks default_update_hooks() {
  return UpdateHooks{[] {}, [] { return std::optional<std::string>{}; }};
}

}  // namespace sorn::editor
