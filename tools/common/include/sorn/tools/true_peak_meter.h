#pragma once
// True-peak meter: each channel is read 16 points a sample (16x
// oversampling) through an 8192-tap windowed-sinc interpolation filter
// (Kaiser window, beta 4), and the meter keeps the largest absolute value.
// It shows what lies between the samples: a signal whose sample peaks hold
// a ceiling can still reconstruct above it. ITU-R BS.1770 asks for at least
// 4x. A short filter is flat to 0.45 of the rate, but treble crowded against
// the Nyquist frequency (differenced noise, clipping and saturation
// products) is drawn by ideal interpolation from samples far away: a 64-tap
// filter reads such material up to 0.5 dB low, this one within 0.02 dB of
// the signal upsampled through its whole spectrum.
//
// The long filter costs a hundred times a short one, so it runs only where
// it can matter. A scan reads every sample on a 4x grid through a 48-tap
// filter (Kaiser, beta 6); positions whose scan comes within a margin of the
// reading so far wait until the inputs the long filter spans have arrived,
// and are then read, the highest first, through a 1024-tap filter and, where
// that comes near the reading, the 8192-tap one; those the reading has
// meanwhile left behind are dropped. The margins and why they hold are at
// GRID_MARGIN_DB in the source.
//
// Every 16th point is the sample itself, so the reading is never below the
// sample peak. NaN and infinite samples enter the filters as silence: the
// reading is the finite samples' own, never infinite. The reading's
// arithmetic is double; the same samples give the same reading bit for bit,
// however they are split into blocks.
//
// Memory is fixed at construction (about 200 kB a channel), whatever the
// length of the stream; process() and finish() never allocate, so a render
// loop may call them per block.

#include <cstddef>
#include <vector>

namespace sorn::tools {

class TruePeakMeter {
public:
    static constexpr std::size_t PHASES = 16;       // points per sample
    static constexpr std::size_t TAPS = 48;         // inputs of the scan's points
    static constexpr std::size_t LONG_TAPS = 8192;  // inputs of the reading's points

    explicit TruePeakMeter(std::size_t channels);
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    // Planar blocks: channels[c][i] for c < the channel count given at
    // construction. Blocks may be of any length; the filter state carries over.
    void process(const float* const* channels, std::size_t frames) noexcept;

    // Runs the filters' tails out with silence, so the interpolation between
    // the last samples and the end counts too, and reads every position still
    // waiting. Call once after the last block; until then peak() lags the
    // stream by up to half the long filter's span and more.
    void finish() noexcept;

    // Largest absolute oversampled value so far, linear (1.0 = 0 dBTP).
    [[nodiscard]] double peak() const noexcept;
    // The same in dBTP; minus infinity for silence.
    [[nodiscard]] double peak_dbtp() const noexcept;

    // Back to silence, as after construction.
    void reset() noexcept;

    // The scan filter's coefficient for a phase (0: the sample itself) and
    // tap (0: the newest input; the phase's point lies TAPS / 2 - 1 inputs
    // back).
    [[nodiscard]] static float coefficient(std::size_t phase, std::size_t tap) noexcept;

private:
    struct Channel;  // one channel's inputs and the positions waiting to be read

    void append(Channel& ch, const float* x, std::size_t frames) noexcept;
    void scan_ready(Channel& ch) noexcept;
    void read_pending(Channel& ch, bool all) noexcept;

    std::vector<Channel> channels_;
    bool finished_ = false;
};

}  // namespace sorn::tools
