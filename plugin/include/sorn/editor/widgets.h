#pragma once
// The editor's choice selector and switch. Each change is one whole gesture
// (begin, set, end) within the frame of the click, so hosts record it as
// automation; the shown state always comes from the parameter itself.
// GUI thread, inside a frame, at ImGui's cursor.

#include <span>
#include <string_view>

#include "sorn/editor/painter.h"
#include "sorn/editor/theme.h"

namespace sorn::framework {
class BoolParam;
class ChoiceParam;
class ParamSetter;
}  // namespace sorn::framework

namespace sorn::framework::gui {
class GuiContext;
}

namespace sorn::editor {

// A rounded bar of width × 26 with one segment per variant; the selected one
// filled with `selected`. descriptions[i] is segment i's hover tooltip.
void segmented_selector(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                        const framework::ChoiceParam& param, float width, Color selected,
                        std::span<const std::string_view> descriptions);

// The selector's tooltips for a choice parameter, by its display name; empty
// for a name the editor does not know.
std::span<const std::string_view> selector_descriptions(std::string_view param_name);

struct ToggleResponse {
    Rect rect;
    bool clicked = false;
    bool hovered = false;
};

// A 34 × 18 pill whose thumb slides to the right while on; its track turns
// from WIDGET to `on_colour` (alpha unused).
ToggleResponse toggle_switch(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                             const framework::BoolParam& param, Color on_colour,
                             std::string_view help);

// The toolkit's hover tooltip with one line of text; nothing for an empty text.
void tooltip(std::string_view text);

// The toolkit's outline around r while the item `id` has the keyboard focus
// (after the keyboard moved it); nothing otherwise. After the item's drawing.
void focus_ring(Rect r, unsigned id);

// ImGui 1.86 has no boolean animation: t eases toward 1 or 0 for this id,
// starting at the target the first time the id is seen.
float animate_bool(unsigned id, bool target);

}  // namespace sorn::editor
