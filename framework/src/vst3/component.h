#pragma once
// The one object a VST3 host gets for an instance: component, audio
// processor and edit controller at once (hosts find the controller by
// querying the component), plus IProcessContextRequirements so that hosts of
// the 3.7 interfaces know the plug-in needs nothing of the process context.
//
// Component and controller both declare getState/setState; each side gets
// its own: the component's carry the saved state, the controller's carry
// nothing (the controller follows the component through setComponentState).
//
// Threads as VST3 defines them: process on the audio thread (no allocation,
// no lock wait); setProcessing on the audio or the main thread (it only
// resets, never waits); everything else on the host's main thread.
//
// Lifecycle: setupProcessing stores the rate and the largest block;
// setActive(true) builds the processor for them (refused, with an error
// line, before any setup); setProcessing(true) resets it. Automation from the
// block's parameter queues is applied at its sample offsets, the block cut
// into pieces there. createView("editor") answers a new editor view when the
// product has an editor (editor_view.h), null for any other name.

#include "pluginterfaces/base/funknown.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::vst3 {

// A new instance with one reference for the caller. Allocates.
[[nodiscard]] Steinberg::FUnknown* create_component(const PluginDescription& description);

}  // namespace sorn::framework::vst3
