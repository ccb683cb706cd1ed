#pragma once
// The Saturator card's picture of the "Law" parameter: the four saturation
// laws as input-to-output curves, zoomed on the knee between the threshold and
// the ceiling, computed with the saturator cells the audio uses. The current
// law is highlighted, with the curve negative crests follow when there is
// asymmetry; pointing near a curve names it and clicking picks it.
// GUI thread, inside a frame, with ImGui's cursor at r.min; paints the current
// window's draw list, clipped to r. Allocates nothing beyond ImGui's buffers.

#include <optional>

#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/painter.h"

namespace sorn::framework::gui {
class DrawCache;
class GuiContext;
}  // namespace sorn::framework::gui

namespace sorn::editor {

// The law (0..3) whose curve was clicked, or activated from the keyboard, in
// this frame within 10 points of the pointer; the current law's own index
// too. The caller turns it into one gesture on "Law".
// With a cache, the curves are drawn once per change of the rectangle or the
// settings drawn from, and replayed in between.
std::optional<int> law_view(framework::gui::GuiContext& ui, Rect r,
                            const dsp::ChainSettings& settings,
                            framework::gui::DrawCache* cache = nullptr);

}  // namespace sorn::editor
