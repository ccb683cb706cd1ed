#pragma once
// The "Transfer" card: the final stage's curve for positive amplitudes from
// the same saturator cell the audio uses, the untouched square, the room
// between threshold and ceiling, the identity and the ceiling, and a trail
// of where the signal sat over the last 90 meter frames. Keeps no state.
// GUI thread, inside a frame; allocates nothing.

#include <cstddef>
#include <cstdint>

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

inline constexpr std::size_t kTrailLength = 90;
inline constexpr int kCurvePoints = 241;

// The opacity of trail entry j (0 = newest): (1 − j/90)² of full, truncated.
std::uint8_t trail_alpha(std::size_t j);

// Draws into r at its absolute coordinates.
void transfer_view(framework::gui::GuiContext& ui, Rect r, const plugin::FrameHistory& history,
                   const dsp::ChainSettings& settings);

}  // namespace sorn::editor
