#pragma once
// The detector view's picture: the envelope gain the real envelope limiter
// rides over a test burst 6 dB above a threshold of 1.0, once for a 50 Hz and
// once for a 2 kHz tone, simulated at 48 kHz and kept as chunk minima. Built
// on the GUI thread and kept in the EditorState; a refresh recomputes only
// when a setting the simulation reads has changed, so the threshold, the law
// and the rest never cost a simulation.

#include <optional>
#include <vector>

#include "sorn/dsp/chain_settings.h"

namespace sorn::editor {

struct DetectorCurves {
    // The settings the curves were computed from.
    double attack = 0.0;
    double release = 0.0;
    double hold = 0.0;
    double periods = 0.0;
    decltype(dsp::EnvelopeSettings::detector) detector{};

    // Envelope gain (linear, <= 1) per step of `step` seconds.
    std::vector<float> curve_50hz;
    std::vector<float> curve_2khz;
    float burst_start = 0.06f;  // seconds
    float burst_end = 0.36f;
    float step = 0.0f;    // dt, seconds per point
    float length = 0.0f;  // D, seconds simulated
};

inline constexpr double kDetectorSimulationRate = 48000.0;
inline constexpr float kBurstStart = 0.06f;
inline constexpr float kBurstEnd = 0.36f;

// D = clamp(max(3·release + hold, 3·periods / 20), 0.25, 2.5) + 0.36 s: the
// slowest release three times over, plus the burst and its lead-in.
float detector_simulated_length(const dsp::EnvelopeSettings& settings);

// The curves for these settings, simulated now. Allocates the two lists once;
// the simulation itself allocates nothing per sample.
DetectorCurves simulate_detector_curves(const dsp::EnvelopeSettings& settings);

// Keeps `curves` when they were computed from exactly these settings (a NaN
// never matches), else replaces them. Returns whether it recomputed.
bool refresh_detector_curves(std::optional<DetectorCurves>& curves,
                             const dsp::EnvelopeSettings& settings);

}  // namespace sorn::editor
