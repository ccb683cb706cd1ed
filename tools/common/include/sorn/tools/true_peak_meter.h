#pragma once
// True-peak meter: each channel is oversampled 16x by a 64-tap windowed-sinc
// interpolation filter (Kaiser window, beta 6; flat within 0.01 dB up to
// 0.45 of the sample rate) and the meter keeps the largest absolute
// oversampled value. It shows what lies between the samples: a signal whose
// sample peaks hold a ceiling can still reconstruct above it. ITU-R BS.1770
// asks for at least 4x; reading 16 points a sample on a flat filter keeps it
// within 0.05 dB of ideal (band-limited) interpolation up to 0.45 of the
// rate, where a 4x reading may miss a crest by 0.7 dB.
//
// Every 16th point is the sample itself, so the reading is never below the
// sample peak. For speed the 4x grid is read everywhere and the points
// between only where the grid comes within 0.1 dB of the peak so far: a
// band-limited signal cannot rise more than that between the grid's points.
//
// NaN and infinite samples enter the filter as silence: the reading is the
// finite samples' own, never infinite.
//
// Allocates only at construction. process() and finish() never allocate, so
// a render loop may call them per block.

#include <cstddef>
#include <vector>

namespace sorn::tools {

class TruePeakMeter {
public:
    static constexpr std::size_t PHASES = 16;  // points per sample
    static constexpr std::size_t TAPS = 64;    // inputs each point is made of

    explicit TruePeakMeter(std::size_t channels);

    // Planar blocks: channels[c][i] for c < the channel count given at
    // construction. Blocks may be of any length; the filter state carries over.
    void process(const float* const* channels, std::size_t frames) noexcept;

    // Runs the filter's tail out with silence, so the interpolation between
    // the last sample and the end counts too. Call once after the last block.
    void finish() noexcept;

    // Largest absolute oversampled value so far, linear (1.0 = 0 dBTP).
    [[nodiscard]] double peak() const noexcept { return static_cast<double>(peak_); }
    // The same in dBTP; minus infinity for silence.
    [[nodiscard]] double peak_dbtp() const noexcept;

    // Back to silence, as after construction.
    void reset() noexcept;

    // The filter's coefficient for a phase (0: the sample itself) and tap
    // (0: the newest input; the phase's point lies TAPS / 2 - 1 inputs back).
    [[nodiscard]] static float coefficient(std::size_t phase, std::size_t tap) noexcept;

private:
    static constexpr std::size_t CHUNK = 256;

    // One channel's samples, or silence when x is null.
    void run(std::size_t channel, const float* x, std::size_t frames) noexcept;

    std::size_t channels_;
    std::vector<float> history_;  // per channel, the last TAPS - 1 inputs, oldest first
    std::vector<float> scratch_;  // history + one chunk, contiguous for the filter
    float peak_ = 0.0f;
    bool finished_ = false;
};

}  // namespace sorn::tools
