#pragma once
// The editor's state for the instance's whole life: it outlives every
// window, so what it holds is there again when a window reopens. Touched on
// the GUI thread only, under the editor's mutex.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorn::framework {
class ParamSetter;
}
namespace sorn::plugin {
class ParameterSet;
}

namespace sorn::editor {

// How the editor reaches the update notifier; tests put their own verdicts in.
struct UpdateHooks {
  std::function<void()> start_check;
  std::function<std::optional<std::string>()> newer_version;
};

// The notifier of this build: its background check and its verdict.
UpdateHooks default_update_hooks();

struct EditorState {
  explicit EditorState(std::shared_ptr<plugin::ParameterSet> parameters,
                       UpdateHooks hooks = default_update_hooks());

  // True when a knob's value entry was open during the last frame.
  bool text_entry_active = false;
  std::shared_ptr<plugin::ParameterSet> params;
  // Set after every drawn frame; shared with whoever wants to know.
  std::shared_ptr<std::atomic<bool>> drawn = std::make_shared<std::atomic<bool>>(true);
  // Absent until a window is built; replaced by each new window.
  std::shared_ptr<framework::ParamSetter> setter;
  UpdateHooks update;

  // The current window's logo image, a texture of that window's GUI context.
  void* logo = nullptr;
};

}  // namespace sorn::editor
