#pragma once
// The description the module hands to every host format's wrapper: Sorn with
// its editor.

#include "sorn/framework/plugin/description.h"

namespace sorn::plugin {

// Built on first use and kept for the process. Thread-safe; allocates once.
[[nodiscard]] const framework::PluginDescription& sorn_description();

}  // namespace sorn::plugin
