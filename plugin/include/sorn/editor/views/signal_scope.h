#pragma once
// The "Signal" card: the last 749 meter frames scrolling right to left, the
// driven input and the output as peak bands around a zero line, threshold
// and ceiling on both polarities, overs in red, and the envelope's and the
// stage's reduction as strips along the top and bottom edges. The bands are
// drawn one column per physical pixel with smooth edges. While the user
// hears the bypass or the removed signal, the title says so. GUI thread,
// inside a frame; allocates nothing.

#include <cstddef>

#include "sorn/editor/painter.h"
#include "sorn/editor/views/heard.h"

namespace sorn::dsp {
struct ChainSettings;
}
namespace sorn::plugin {
class FrameHistory;
}
namespace sorn::framework::gui {
class GuiContext;
}

namespace sorn::editor {

inline constexpr std::size_t kScopeColumns = 749;

// One frame of the vertical scale: up at once to 1.06 × the window's output
// peak (at least 1.3 × the ceiling), down by 2 % of the distance per frame.
// It follows the output, not the input, so that a heavily driven input does
// not squash the output and the ceiling into a few pixels; input above the
// scale is drawn clipped at the edge with a bar.
float step_scope_scale(float scale, const plugin::FrameHistory& history, float ceiling);

// Steps `scale` (the scope's display state, kept between frames) over the
// history, then draws the history into r at its absolute coordinates.
void signal_scope(framework::gui::GuiContext& ui, Rect r, float& scale,
                  const plugin::FrameHistory& history, const dsp::ChainSettings& settings,
                  Heard heard = Heard::output);

}  // namespace sorn::editor
