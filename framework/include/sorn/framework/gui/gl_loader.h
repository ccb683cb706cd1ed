#pragma once
// Fills the OpenGL function table that the ImGui OpenGL 3 backend draws
// through. The window shell (or the off-screen context) calls it with its own
// context current, before the backend is initialised. GUI thread only.

namespace sorn::framework::gui {

using GlProc = void (*)();
using GlGetProc = GlProc (*)(const char* name);

// Returns false when a function is missing or the current context is older
// than OpenGL 3.2. Never allocates.
bool load_gl_functions(GlGetProc get_proc);

}  // namespace sorn::framework::gui
