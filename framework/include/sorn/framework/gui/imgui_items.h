#pragma once
// The few pieces of Dear ImGui's internal API that hand-made widgets need,
// behind plain functions: button behaviour on a rectangle, an item that only
// senses the pointer, the room an item takes, the keyboard-focus outline,
// the last and the active item, activating a text field for input, the root
// window's storage and ImGui's string hash. ImGui keeps them in
// imgui_internal.h, which any release may change; this file is the one place
// that reaches into it. GUI thread, inside a frame of the current context.

#include <imgui.h>

#include <string_view>

namespace sorn::framework::gui {

// What a button-like item did in this frame.
struct ItemPress {
    bool added = false;  // not clipped away: the item takes part in this frame
    bool hovered = false;
    bool held = false;
    bool activated = false;  // clicked, or activated from the keyboard
};

// An item `id` on the rectangle (min, max) that behaves as a button; it
// takes no room in the layout (see item_room). Nothing is set unless added.
ItemPress button_item(ImVec2 min, ImVec2 max, ImGuiID id);

// An item that only senses the pointer: it never takes the keyboard focus.
// Returns whether the pointer is over it.
bool hover_item(ImVec2 min, ImVec2 max, ImGuiID id);

// Moves the layout cursor past (min, max) as an item of that size does.
void item_room(ImVec2 min, ImVec2 max);

// ImGui's keyboard-focus outline around (min, max) when `id` has the focus.
void focus_outline(ImVec2 min, ImVec2 max, ImGuiID id);

// The id of the item submitted last.
ImGuiID last_item();

// The item held or being edited, 0 when none.
ImGuiID active_item();
// The active item if it was drawn in this frame so far, else 0; with no
// current context, 0. An active item not drawn is dropped at the next frame.
ImGuiID active_item_drawn();

// Makes the text field `id`, drawn next, active for typing within this call,
// rather than a frame or two later as a focus request would.
void activate_for_input(ImGuiID id);

// The per-id storage of the current window's root: the window that a child
// area, a group or a tooltip drawn inside it belongs to. Null outside a window.
ImGuiStorage* root_window_storage();

// ImGui's hash of `text` with `seed`, as ids are made.
ImGuiID hash_text(std::string_view text, ImGuiID seed = 0);

}  // namespace sorn::framework::gui
