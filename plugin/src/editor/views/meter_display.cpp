/*
 * Turns the newest meter frame into four dB readings and gives them their motion on screen:
 * instant rise, steady fall, held peaks and numbers that change twice a second. The readings go to
 * TextLatch::step and step_bars, with the time step that frame_dt has capped. display_at_rest
 * compares the state before and after a step with the readings, through the same fractions and
 * texts that are drawn.
 */
#include "sorn/editor/views/meter_display.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "sorn/editor/views/level_meters.h"
#include "sorn/plugin/meters/frame_history.h"

namespace sorn::editor {

namespace {

constexpr std::array<float, 4> kFallRate{20.0f, 15.0f, 15.0f, 20.0f};  // dB per second
constexpr float kLatchWindow = 0.5f;
constexpr float kPeakHold = 1.5f;

}  // namespace

// Publishes the largest reading of each half-second window. NaN readings are left out; a window of
// nothing else latches minus infinity.
void TextLatch::step(float reading, float dt) {
    if (!std::isnan(reading)) running = std::max(running, reading);
    window += dt;
    if (window >= kLatchWindow) {
        latched = running;
        running = -std::numeric_limits<float>::infinity();
        window = 0.0f;
    }
}

float frame_dt() {
    const float dt = ImGui::GetIO().DeltaTime;
    // The negated test catches a NaN too. The cap below limits the fall after a stall to 2 dB at
    // 20 dB per second.
    if (!(dt > 0.0f)) return 0.0f;
    return std::min(dt, 0.1f);
}

float level_db(float amplitude) {
    if (std::isnan(amplitude)) return amplitude;
    // Zero and negative amplitudes land on 1e-12, that is −240 dB, the level meter_readings gives
    // for an empty history.
    const float a = std::clamp(amplitude, 1e-12f, std::numeric_limits<float>::max());
    return static_cast<float>(20.0 * std::log10(static_cast<double>(a)));
}

float peak_of(float maximum, float minimum) {
    const float negated = -minimum;
    if (std::isnan(negated)) return maximum;
    return std::max(maximum, negated);
}

float stage_reduction_db(float stage_peak, float output_peak) {
    // A stage peak of 1e-6 (−120 dB) or less, or a NaN, counts as no reduction; 1.0 against an
    // output of 0.5 gives about 6 dB.
    if (!(stage_peak > 1e-6f)) return 0.0f;
    const float d = level_db(stage_peak) - level_db(output_peak);
    if (std::isnan(d)) return d;
    return std::max(d, 0.0f);
}

std::array<float, 4> meter_readings(const plugin::FrameHistory& history) {
    if (history.empty()) return {-240.0f, 0.0f, 0.0f, -240.0f};
    const plugin::MeterFrame& f = history.back();
    const float p = peak_of(f.output_max, f.output_min);
    const float in = level_db(peak_of(f.input_max, f.input_min));
    const float env = -level_db(f.gain_min);
    const float stg = stage_reduction_db(f.stage_peak, p);
    // The output gain enters the last reading alone; the stage reduction above uses p without it.
    const float heard = std::isnan(p) ? p : std::max(p, 0.0f) * f.output_gain;
    return {in, env, stg, level_db(heard)};
}

void step_bars(MeterDisplayState& state, const std::array<float, 4>& r, float dt) {
    for (std::size_t i = 0; i < 4; ++i) {
        float& bar = state.bar[i];
        const float fallen = bar - kFallRate[i] * dt;
        if (bar < r[i]) {
            bar = r[i];
        } else {
            // A NaN reading sets no floor, so the bar just keeps falling.
            bar = std::isnan(r[i]) ? fallen : std::max(fallen, r[i]);
        }
        // A peak gives way to a higher reading at once, to a lower one only after more than 1.5 s.
        if (r[i] > state.peak[i] || state.peak_timer[i] > kPeakHold) {
            state.peak[i] = r[i];
            state.peak_timer[i] = 0.0f;
        } else {
            state.peak_timer[i] += dt;
        }
    }
}

bool display_at_rest(const MeterDisplayState& before, const MeterDisplayState& after,
                     const std::array<float, 4>& r) {
    // Plain comparisons: a NaN keeps the display moving, as it may.
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const float rest = meter_fraction(i, r[k]);
        // Compared as fractions, not dB: a level bar still falling below −36 dB is already at rest
        // on screen.
        if (meter_fraction(i, before.bar[k]) != rest || meter_fraction(i, after.bar[k]) != rest ||
            meter_fraction(i, after.peak[k]) != rest)
            return false;
        const TextLatch& t = after.text[k];
        const auto shown = meter_number(i, r[k]);
        if (meter_number(i, t.latched) != shown) return false;
        // A pending maximum with a different text would change the number at the next latch.
        if (t.running != -std::numeric_limits<float>::infinity() &&
            meter_number(i, t.running) != shown)
            return false;
    }
    // The scale creeps toward its target until the step rounds away; every
    // step before that moves the traces' vertices.
    const TextLatch& over = after.over_ceiling;
    // Right after a latch, running is minus infinity, so this one settles once a reading brings
    // running back to the latched value, or when both are minus infinity.
    return after.scope_scale == before.scope_scale && over.running == over.latched;
}

}  // namespace sorn::editor
