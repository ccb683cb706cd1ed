#include "sorn/editor/text_entry_flag.h"

#include <imgui.h>

#include "sorn/framework/gui/imgui_items.h"

namespace sorn::editor {

namespace {

// The panel's storage: knobs draw in groups of the panel, never in windows
// of their own, but a tooltip or popup may be current.
ImGuiStorage* panel_storage() {
    return framework::gui::root_window_storage();
}

ImGuiID flag_key() {
    return framework::gui::hash_text("sorn-text-entry");
}

}  // namespace

void raise_text_entry_flag() {
    if (ImGuiStorage* storage = panel_storage()) storage->SetBool(flag_key(), true);
}

bool take_text_entry_flag() {
    ImGuiStorage* storage = panel_storage();
    if (storage == nullptr) return false;
    const bool raised = storage->GetBool(flag_key(), false);
    storage->SetBool(flag_key(), false);
    return raised;
}

}  // namespace sorn::editor
