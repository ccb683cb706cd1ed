#pragma once
// The Residual card's picture: how much of the excess over the threshold the
// residual stage takes off, from 20 Hz to 20 kHz, one curve per low-pass path
// of the current topology, from the stage's own prewarped one-pole design.
// GUI thread, inside a frame; paints the current window's draw list, clipped
// to r. Reacts to no input.

#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/painter.h"

namespace sorn::framework::gui {
class DrawCache;
class GuiContext;
}  // namespace sorn::framework::gui

namespace sorn::editor {

// The magnitude of the stage's one-pole low-pass at f for the cutoff c, its
// cutoff clamped to 0.249·fs as the stage clamps it. 32-bit, as drawn.
float residual_fraction(float cutoff, float f, float sample_rate);

// With a cache, drawn once per change of the rectangle, the residual
// settings or the rate, and replayed in between.
void residual_view(framework::gui::GuiContext& ui, Rect r, const dsp::ChainSettings& settings,
                   float sample_rate, framework::gui::DrawCache* cache = nullptr);

}  // namespace sorn::editor
