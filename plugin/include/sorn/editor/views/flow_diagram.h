#pragma once
// The signal path as four boxes joined by arrows: INPUT, ENVELOPE, the final
// stage and OUTPUT, each with a live readout; the middle two glow with how
// hard they work and are buttons. GUI thread, inside a frame.

#include <array>

#include "sorn/editor/painter.h"
#include "sorn/editor/theme.h"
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

struct MeterDisplayState;

// Which box was activated this frame; the layout turns it into a gesture.
enum class FlowClick { none, envelope, stage };

struct FlowNode {
    std::array<char, 48> subtitle{};  // NUL-terminated UTF-8
    const char* title = "";
    Color colour;
    float level = 0.0f;  // 0 idle, 1 or more full glow
    bool active = true;
    bool note = false;  // the subtitle is a note in the box's colour, not a readout
};

// The boxes of this frame from the newest meter frame and the meters' text
// latches as they stand; steps the over-ceiling latch by dt.
// While the user hears something other than the limited signal, the OUTPUT
// box says what instead of its level.
std::array<FlowNode, 4> flow_nodes(MeterDisplayState& display, const plugin::FrameHistory& history,
                                   const dsp::ChainSettings& settings, double drive_db, float dt,
                                   Heard heard = Heard::output);

// The boxes of flow_nodes drawn into r at its absolute coordinates; call it
// before level_meters so that it shows the latches up to the previous frame.
FlowClick flow_diagram(framework::gui::GuiContext& ui, Rect r, MeterDisplayState& display,
                       const plugin::FrameHistory& history, const dsp::ChainSettings& settings,
                       double drive_db, Heard heard = Heard::output);

// Each channel moved from grey level `base` toward the colour by f, opaque.
Color blend(Color colour, float base, float f);

}  // namespace sorn::editor
