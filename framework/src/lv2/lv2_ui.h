#pragma once
// The product's editor as an LV2 X11 UI, embedded in the host's window
// through ui:parent. The UI reaches the running instance through
// instance-access (the editor and its live views belong to the instance);
// without it, or without a parent window, it refuses to open and the host
// shows its own controls.
//
// The host's GUI thread drives it: ui:idleInterface draws the frames and
// reads the window's events. Values travel as control-port writes (stored in
// the parameter at once, as the other formats do, so the editor shows them
// on its next frame), gestures as ui:touch, sizes through ui:resize both
// ways, and the window opens at the host's ui:scaleFactor when it gives
// one. Every function runs on the host's GUI thread; opening allocates.

#include <lv2/ui/ui.h>

namespace sorn::framework::lv2 {

// The UI's function table for this URI, which must outlive it.
LV2UI_Descriptor ui_table(const char* uri);

}  // namespace sorn::framework::lv2
