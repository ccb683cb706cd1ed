#pragma once
// The VST3 editor view: a reference-counted IPlugView (with content scale
// support) that opens the framework's EditorWindow in the host's window
// ("X11EmbedWindowID" on Linux, "HWND" on Windows). On Linux the frames and
// the window's X events come from the host's IRunLoop, found through the
// IPlugFrame: a timer and an event handler for the X connection, both
// registered in attached and unregistered in removed. On Windows the window
// paces itself with a timer on the host's GUI thread.
//
// The view holds a reference to its owner (the controller) so that the
// editor and the setter it uses outlive it. Main (GUI) thread only.

#include "pluginterfaces/gui/iplugview.h"
#include "sorn/framework/gui/editor.h"
#include "sorn/framework/params/param.h"

namespace sorn::framework::vst3 {

// A new view with one reference for the caller. Allocates.
[[nodiscard]] Steinberg::IPlugView* create_editor_view(Steinberg::FUnknown& owner, Editor& editor,
                                                       ParamSetter& setter);

}  // namespace sorn::framework::vst3
