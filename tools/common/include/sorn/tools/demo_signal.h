#pragma once
// Sorn's built-in demo: ten seconds of synthesised, loudly mastered music at
// 48 kHz in stereo (kick, snare, bass, chords, hats and a few sharp hits),
// so that the tools have something to limit without any file. Its peaks lie
// over the default threshold of -1.5 dBFS, so the limiter has work to do.
//
// Deterministic: the same clip, sample for sample, on every run (its noise
// comes from a fixed-seed generator of our own, not from <random>'s
// implementation-defined distributions). Allocates; build it once, off any
// real-time thread.

#include <cstddef>
#include <vector>

namespace sorn::tools {

inline constexpr double DEMO_SAMPLE_RATE = 48000.0;
inline constexpr std::size_t DEMO_FRAMES = 480000;  // 10 s
inline constexpr std::size_t DEMO_CHANNELS = 2;

// Planar stereo: left and right, DEMO_FRAMES samples each.
struct DemoClip {
    double sample_rate = DEMO_SAMPLE_RATE;
    std::vector<float> left;
    std::vector<float> right;
};

DemoClip make_demo_clip();

// The highest absolute sample the clip reaches, linear (about -0.2 dBFS).
inline constexpr double DEMO_PEAK = 0.977;

}  // namespace sorn::tools
