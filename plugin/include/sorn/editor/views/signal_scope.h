#pragma once
// The "Signal" card: the last 749 meter frames scrolling right to left, the
// driven input and the output as peak bands around a zero line, threshold
// and ceiling on both polarities, overs in red, and the envelope's and the
// stage's reduction as strips along the top and bottom edges. GUI thread,
// inside a frame; allocates nothing.

#include <cstddef>

#include "sorn/editor/painter.h"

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

struct EditorState;

inline constexpr std::size_t kScopeColumns = 749;

// One frame of the vertical scale: up at once to 1.06 × the window's input
// peak (at least 1.3 × the ceiling), down by 2 % of the distance per frame.
float step_scope_scale(float scale, const plugin::FrameHistory& history, float ceiling);

// Steps the scale, then draws into r at its absolute coordinates.
void signal_scope(framework::gui::GuiContext& ui, Rect r, EditorState& state,
                  const dsp::ChainSettings& settings);

}  // namespace sorn::editor
