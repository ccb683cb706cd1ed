#pragma once
// The strip at the top of the editor: logo, title, subtitle, version, the
// update pill and the Listen and Stage selectors. GUI thread, inside a frame.

#include <string>

#include "sorn/editor/painter.h"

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

struct EditorState;

// The product page, and how its tooltip writes it (no scheme, no slash).
std::string product_page_url();
std::string product_page_label();

// The logo's view box aspect fixes its painted width at 20 high.
inline constexpr float kLogoWidth = 71.3176f;
inline constexpr float kLogoHeight = 20.0f;

// The preset selector and A/B switch in the header's free strip, from the
// title block's right end (the update pill's when shown) to the Stage label's
// left end, kept clear of both.
struct PresetBarRegions;
PresetBarRegions header_preset_strip(float title_block_right, float stage_label_left, float cy);
inline constexpr float kHeaderStripMargin = 14.0f;

void draw_header(framework::gui::GuiContext& ui, Rect window, plugin::ParameterSet& params,
                 framework::ParamSetter& setter, EditorState& state);

}  // namespace sorn::editor
