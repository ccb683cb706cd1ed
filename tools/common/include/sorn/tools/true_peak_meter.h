#pragma once
// True-peak meter as ITU-R BS.1770-4 measures it: each channel is oversampled
// 4x by the recommendation's 48-tap, 4-phase interpolation filter and the
// meter keeps the largest absolute oversampled value. It shows what lies
// between the samples: a signal whose sample peaks hold a ceiling can still
// reconstruct above it.
//
// The filter's phases sit between the original sample instants, so the
// reading can also come out slightly below the sample peak (a lone impulse
// reads 0.97 of its height); that is the recommendation's measure, kept as is.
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

private:
    static constexpr std::size_t CHUNK = 256;

    // One channel's samples, or silence when x is null.
    void run(std::size_t channel, const float* x, std::size_t frames) noexcept;

    std::size_t channels_;
    std::vector<float> history_;  // per channel, the last 11 inputs, oldest first
    std::vector<float> scratch_;  // history + one chunk, contiguous for the filter
    float peak_ = 0.0f;
    bool finished_ = false;
};

}  // namespace sorn::tools
