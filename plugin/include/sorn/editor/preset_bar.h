#pragma once
// The header's preset selector and A/B switch, in the strip the title block
// and the Stage selector leave free: previous and next buttons around the
// current preset's name (with a mark while any setting differs from it),
// whose click opens the preset menu (factory presets, then the user's, then
// "Save as…", "Rename", "Delete" and "Show folder"), and the A/B switch,
// whose click swaps the slots and whose menu copies one over the other.
//
// Every change of the parameters is one gesture group through the setter,
// so the host records it as one edit, and is announced to the processor so
// that its glides land on the new setting at once, as after a state load.
// GUI thread, inside a frame, under the editor state's mutex; the user
// folder is read only when the menu opens or a button steps through it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sorn/editor/painter.h"
#include "sorn/framework/presets/preset_folder.h"

namespace sorn::framework {
class ParamSetter;
}
namespace sorn::framework::gui {
class GuiContext;
}
namespace sorn::plugin {
class ParameterSet;
}

namespace sorn::editor {

// What the preset selector keeps between frames, for the instance's life.
struct PresetBrowser {
    // The user's presets; nullopt when the environment names no folder.
    std::optional<std::filesystem::path> folder;
    // Shows a folder in the system's file manager; never through a shell.
    std::function<bool(const std::filesystem::path&)> open_folder;

    // The folder's presets as last listed, by name.
    std::vector<framework::PresetFileEntry> user;
    bool listed = false;

    // The name entry of "Save as…" or "Rename", while open.
    enum class Entry { none, save_as, rename };
    Entry entry = Entry::none;
    std::string text;
    std::string message;  // why the last name was refused
    bool focus_entry = false;
};

// The user folder of this system and the framework's folder opener.
PresetBrowser default_preset_browser();

// Where the controls stand in the free strip from x `left` to `right` on the
// header's centre line `cy`; a control that does not fit is left out (its
// rectangle empty), never drawn over its neighbours.
struct PresetBarRegions {
    Rect prev;
    Rect name;
    Rect next;
    Rect ab;       // the A/B switch
    Rect ab_menu;  // its menu button
};
PresetBarRegions preset_bar_layout(float left, float right, float cy);

// Height of every control of the bar, as the header's selectors.
inline constexpr float kPresetBarHeight = 26.0f;

void draw_preset_bar(framework::gui::GuiContext& ui, const PresetBarRegions& regions,
                     plugin::ParameterSet& params, framework::ParamSetter& setter,
                     PresetBrowser& browser);

}  // namespace sorn::editor
