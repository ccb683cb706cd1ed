#pragma once
// What the live views keep between frames: the meters' bars, peak marks and
// latched numbers, the flow diagram's over-ceiling latch and the scope's
// scale. It lives in the EditorState for the instance's whole life and moves
// only on frames that draw the views, so nothing moves while the window is
// closed. Also the readings every view takes from a meter frame. GUI thread;
// nothing here allocates.

#include <array>
#include <limits>

#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::plugin {
class FrameHistory;
}

namespace sorn::editor {

// The largest value of a reading over half-second windows: `latched` shows
// the last whole window's maximum.
struct TextLatch {
    float latched = -120.0f;
    float running = -std::numeric_limits<float>::infinity();
    float window = 0.0f;

    // A NaN reading leaves the running maximum as it is.
    void step(float reading, float dt);
};

// The meters in their order.
enum Meter : int { kMeterIn = 0, kMeterEnv = 1, kMeterStg = 2, kMeterOut = 3 };

struct MeterDisplayState {
    std::array<float, 4> bar{-120.0f, 0.0f, 0.0f, -120.0f};
    std::array<float, 4> peak{-120.0f, 0.0f, 0.0f, -120.0f};
    std::array<float, 4> peak_timer{};
    float scope_scale = 1.0f;
    std::array<TextLatch, 4> text{TextLatch{-120.0f}, TextLatch{0.0f}, TextLatch{0.0f},
                                  TextLatch{-120.0f}};
    TextLatch over_ceiling{-120.0f};
};

// The time since the previous frame as ImGui reports it, at most 0.1 s, so
// that a stalled window does not empty every bar in one step.
float frame_dt();

// 20·log10(max(x, 10^−12)). NaN stays NaN; +∞ counts as the largest float,
// so a bar hit by an infinite sample still falls.
float level_db(float amplitude);

// max(maximum, −minimum), or the maximum alone when −minimum is NaN.
float peak_of(float maximum, float minimum);

// What the final stage takes off, in dB: its input peak over the output
// peak, never negative, and 0 while the stage input is at most 10^−6.
float stage_reduction_db(float stage_peak, float output_peak);

// The four meters' readings from the newest frame of the history, in dB:
// input and output level, envelope and stage reduction. An empty history
// reads −240, 0, 0, −240.
std::array<float, 4> meter_readings(const plugin::FrameHistory& history);

// One frame of the bars and peak marks for the readings r.
void step_bars(MeterDisplayState& state, const std::array<float, 4>& r, float dt);

// Whether a frame that took the display from `before` to `after` under the
// readings r left it where more frames with the same readings change nothing
// that is drawn: each bar and peak mark sits where the bar will come to rest
// (at r, or both beyond the same end of the scale), each number shows what
// the next half second will latch, and the scope's scale stood still. Only
// timers and invisible remainders would go on.
[[nodiscard]] bool display_at_rest(const MeterDisplayState& before, const MeterDisplayState& after,
                                   const std::array<float, 4>& r);

}  // namespace sorn::editor
