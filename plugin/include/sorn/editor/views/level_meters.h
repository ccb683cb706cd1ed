#pragma once
// Four vertical meters: IN and OUT levels growing up on −36 … +6 dBFS, the
// envelope's and the final stage's reduction hanging down on 0 … 18 dB; each
// bar rises at once and falls at a fixed rate, with a peak mark held 1.5 s
// and a number refreshed twice a second. GUI thread, inside a frame.

#include <array>

#include "sorn/editor/painter.h"

namespace sorn::framework::gui {
class GuiContext;
}
namespace sorn::plugin {
class FrameHistory;
}

namespace sorn::editor {

struct MeterDisplayState;

// Where value v sits on meter i's scale, 0 … 1.
float meter_fraction(int meter, float v);

// The number under meter i for its latched value: "−3.5", "0.0", "-∞", "-12.3".
std::array<char, 16> meter_number(int meter, float latched);

// Steps the display's readings, latches, bars and peak marks from the newest
// frame of the history, then draws into r at its absolute coordinates. Call
// it after the flow diagram, the scope and the transfer view.
void level_meters(framework::gui::GuiContext& ui, Rect r, MeterDisplayState& display,
                  const plugin::FrameHistory& history);

}  // namespace sorn::editor
