#pragma once
// The VST3 side of a product: the factory a module's GetPluginFactory returns.
// It offers the product's one class, whose instances are at once the VST3
// component and its edit controller.

#include "pluginterfaces/base/ipluginbase.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::vst3 {

// The process-wide factory for `description` (which must live as long as the
// module is loaded), with one reference added for the caller to release.
// Allocates on the first call; any thread, calls may race.
[[nodiscard]] Steinberg::IPluginFactory* plugin_factory(const PluginDescription& description);

}  // namespace sorn::framework::vst3
