#pragma once
// The three cards of the panel, each drawn into its outer rectangle from the
// frame's snapshot and the parameters. GUI thread, inside a frame.

#include "sorn/editor/painter.h"

namespace sorn::dsp {
struct ChainSettings;
}
namespace sorn::framework {
class ParamSetter;
}
namespace sorn::plugin {
class ParameterSet;
}

namespace sorn::editor {

struct EditorState;
struct LayoutRegions;

// What each card needs for one frame.
struct CardFrame {
    framework::gui::GuiContext& ui;
    plugin::ParameterSet& params;
    framework::ParamSetter& setter;
    EditorState& state;
    const dsp::ChainSettings& snapshot;
    const LayoutRegions& regions;
    float sample_rate;
};

void draw_level_card(const CardFrame& f);
void draw_envelope_card(const CardFrame& f);
void draw_stage_card(const CardFrame& f);

}  // namespace sorn::editor
