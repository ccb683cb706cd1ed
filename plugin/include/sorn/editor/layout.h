#pragma once
// The control panel below the header: the flow diagram, the band of live
// views (scope, transfer view, meters) and the Level, Envelope and stage
// cards. Every position derives from the window rectangle, so the panel
// follows the window's size. Keeps no state between frames. GUI thread,
// inside a frame, under the editor state's mutex.
//
// How the views are placed. Each view is a free function of sorn::editor
// taking (framework::gui::GuiContext& ui, Rect r, ...its own inputs). The
// layout calls it inside a ChildArea of r (painter.h): ImGui's cursor stands
// at r.min, the current window is the editor's panel and its draw list is
// the one to paint into; nothing is clipped to r. Views draw in this order,
// later ones over earlier ones: flow diagram, scope, transfer view, meters,
// then the cards' views (detector or law or residual view).

#include <optional>

#include "sorn/editor/painter.h"

namespace sorn::dsp {
struct ChainSettings;
}
namespace sorn::framework {
class ParamSetter;
}
namespace sorn::framework::gui {
class GuiContext;
}
namespace sorn::plugin {
class FrameHistory;
class ParameterSet;
}  // namespace sorn::plugin

namespace sorn::editor {

struct EditorState;

// Where everything stands for a window rectangle (X0, Y0)–(X1, Y1).
struct LayoutRegions {
    float band_height = 0;    // H, the live views' height
    float transfer_side = 0;  // S = min(H, 360), the transfer view's width
    float card_width = 0;     // C = W − 56, shared by the three cards

    Rect header;
    Rect flow;
    Rect scope;
    Rect transfer;
    Rect meters;
    Rect level_card;
    Rect envelope_card;
    Rect stage_card;

    // Inside the cards.
    Rect envelope_switch;  // in the Envelope card's title line
    Rect detector_view;
    Rect law_view;          // Saturator mode
    Rect residual_view;     // Residual mode
    Rect residual_warning;  // the hover area of "⚠ ceiling not held"
    Rect asymmetry_knob;    // Saturator mode, left of the law view
};

LayoutRegions layout_regions(Rect window);

// Knobs stand one item spacing (8) apart; a row that does not fill its width
// is centred in it. The left edge of the first of `count` knobs in `row`
// (the row's own left edge when they fill it or overflow it).
inline constexpr float kKnobGap = 8.0f;
float knob_row_start(Rect row, int count);

// The band levels the detector view shows live: low, mid and high of the
// newest frame while the per-band detector runs, else none.
struct BandLevels {
    float low = 0, mid = 0, high = 0;
};
std::optional<BandLevels> live_band_levels(const dsp::ChainSettings& s,
                                           const plugin::FrameHistory& history);

// One frame of the panel. `sample_rate` is the one read from the meter
// exchange at the start of the frame.
void draw_main_layout(framework::gui::GuiContext& ui, plugin::ParameterSet& params,
                      framework::ParamSetter& setter, EditorState& state, float sample_rate);

}  // namespace sorn::editor
