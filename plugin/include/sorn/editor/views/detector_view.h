#pragma once
// The Envelope card's picture of the detector settings: the simulated gain of
// DetectorCurves over a burst at 50 Hz and at 2 kHz, on a 0 to −7 dB scale,
// with where each recovers half its reduction, and, while the per-band
// detector runs, the live low, mid and high band envelopes against the
// threshold. GUI thread, inside a frame, with ImGui's cursor at r.min; paints
// the current window's draw list, clipped to r. Reacts to no input.

#include <array>
#include <optional>

#include "sorn/editor/detector_curves.h"
#include "sorn/editor/painter.h"

namespace sorn::framework::gui {
class DrawCache;
class GuiContext;
}  // namespace sorn::framework::gui

namespace sorn::editor {

// `bands`: the newest low, mid and high band envelopes, given only while the
// per-band detector and the envelope limiter are on. `threshold`: linear.
// With a cache, the picture behind the bars is drawn once per change of the
// rectangle or the curves and replayed in between.
void detector_view(framework::gui::GuiContext& ui, Rect r, const DetectorCurves& curves,
                   std::optional<std::array<float, 3>> bands, float threshold,
                   framework::gui::DrawCache* cache = nullptr);

}  // namespace sorn::editor
