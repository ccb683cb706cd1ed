/*
 * Thin wrappers over ImGui's internal item functions, for items that callers place and draw
 * themselves: each submits a rectangle under an ID, or reads the state ImGui keeps about one.
 */
#include "sorn/framework/gui/imgui_items.h"

#include <imgui_internal.h>

namespace sorn::framework::gui {

// A clipped item skips ButtonBehavior, so its other fields keep their defaults.
ItemPress button_item(ImVec2 min, ImVec2 max, ImGuiID id) {
    ItemPress press;
    const ImRect bb(min, max);
    press.added = ImGui::ItemAdd(bb, id);
    if (press.added) press.activated = ImGui::ButtonBehavior(bb, id, &press.hovered, &press.held);
    return press;
}

// NoNav keeps keyboard navigation from stopping here.
bool hover_item(ImVec2 min, ImVec2 max, ImGuiID id) {
    const ImRect bb(min, max);
    ImGui::ItemAdd(bb, id, nullptr, ImGuiItemFlags_NoNav);
    return ImGui::ItemHoverable(bb, id);
}

void item_room(ImVec2 min, ImVec2 max) {
    ImGui::ItemSize(ImRect(min, max));
}

void focus_outline(ImVec2 min, ImVec2 max, ImGuiID id) {
    ImGui::RenderNavHighlight(ImRect(min, max), id);
}

ImGuiID last_item() {
    return ImGui::GetItemID();
}

ImGuiID active_item() {
    return ImGui::GetActiveID();
}

// Zero until the active item has been submitted in the current frame.
ImGuiID active_item_drawn() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr ? g->ActiveIdIsAlive : 0;
}

void activate_for_input(ImGuiID id) {
    GImGui->NavActivateInputId = id;
}

ImGuiStorage* root_window_storage() {
    ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    if (window == nullptr) return nullptr;
    // Climbs out of nested child windows, so that they share one storage.
    while (window->ParentWindow != nullptr)
        window = window->ParentWindow;
    return &window->StateStorage;
}

ImGuiID hash_text(std::string_view text, ImGuiID seed) {
    // A length of 0 would make ImHashStr read up to a NUL.
    if (text.empty()) return ImHashStr("", 0, seed);
    // Text after "###" restarts from the seed, as in ImGui labels.
    return ImHashStr(text.data(), text.size(), seed);
}

}  // namespace sorn::framework::gui
