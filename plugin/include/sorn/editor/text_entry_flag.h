#pragma once
// The editor-wide flag that says a knob's value entry is open: raised by the
// knob on every frame its entry is open, taken once per frame by the editor's
// frame, which keeps it in EditorState::text_entry_active so that the window
// shell can route keys to the editor rather than the host. Kept in the
// window's per-id memory, so it needs no state of its own. GUI thread,
// inside the editor's panel window.

namespace sorn::editor {

void raise_text_entry_flag();

// Whether the flag was raised since the last take; lowers it.
bool take_text_entry_flag();

}  // namespace sorn::editor
