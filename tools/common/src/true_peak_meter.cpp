#include "sorn/tools/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorn::tools {

namespace {

constexpr std::size_t TAPS = 12;
constexpr std::size_t PHASES = 4;

// The recommendation's coefficients, tap-major so that the four phases of one
// tap sit side by side and the inner loop runs over them in one vector. All
// are multiples of 2^-13, so they are exact in 32-bit floats.
constexpr float COEFFICIENTS[TAPS][PHASES] = {
    {0.0017089843750f, -0.0291748046875f, -0.0189208984375f, -0.0083007812500f},
    {0.0109863281250f, 0.0292968750000f, 0.0330810546875f, 0.0148925781250f},
    {-0.0196533203125f, -0.0517578125000f, -0.0582275390625f, -0.0266113281250f},
    {0.0332031250000f, 0.0891113281250f, 0.1015625000000f, 0.0476074218750f},
    {-0.0594482421875f, -0.1665039062500f, -0.2003173828125f, -0.1022949218750f},
    {0.1373291015625f, 0.4650878906250f, 0.7797851562500f, 0.9721679687500f},
    {0.9721679687500f, 0.7797851562500f, 0.4650878906250f, 0.1373291015625f},
    {-0.1022949218750f, -0.2003173828125f, -0.1665039062500f, -0.0594482421875f},
    {0.0476074218750f, 0.1015625000000f, 0.0891113281250f, 0.0332031250000f},
    {-0.0266113281250f, -0.0582275390625f, -0.0517578125000f, -0.0196533203125f},
    {0.0148925781250f, 0.0330810546875f, 0.0292968750000f, 0.0109863281250f},
    {-0.0083007812500f, -0.0189208984375f, -0.0291748046875f, 0.0017089843750f},
};

// Four floats in one register: the four phases of one output step.
typedef float Phases __attribute__((vector_size(16)));

Phases load_tap(std::size_t j) noexcept {
    return Phases{COEFFICIENTS[j][0], COEFFICIENTS[j][1], COEFFICIENTS[j][2], COEFFICIENTS[j][3]};
}

// Largest absolute value of the four phases for the window w[0] = newest
// input, w[TAPS - 1] = oldest.
inline float window_peak(const Phases* taps, const float* w) noexcept {
    Phases out = taps[0] * w[0];
    for (std::size_t j = 1; j < TAPS; ++j) {
        out += taps[j] * w[j];
    }
    const Phases mag = out < 0.0f ? -out : out;
    return std::max(std::max(mag[0], mag[1]), std::max(mag[2], mag[3]));
}

}  // namespace

TruePeakMeter::TruePeakMeter(std::size_t channels)
    : channels_(channels), history_(channels * 2 * TAPS, 0.0f), positions_(channels, 0) {}

void TruePeakMeter::process(const float* const* channels, std::size_t frames) noexcept {
    Phases taps[TAPS];
    for (std::size_t j = 0; j < TAPS; ++j) {
        taps[j] = load_tap(j);
    }
    float peak = peak_;
    for (std::size_t c = 0; c < channels_; ++c) {
        float* h = history_.data() + c * 2 * TAPS;
        std::size_t p = positions_[c];
        const float* x = channels[c];
        for (std::size_t i = 0; i < frames; ++i) {
            p = (p == 0) ? TAPS - 1 : p - 1;
            h[p] = x[i];
            h[p + TAPS] = x[i];
            // A NaN sample makes no peak: std::max keeps the old value.
            peak = std::max(peak, window_peak(taps, h + p));
        }
        positions_[c] = p;
    }
    peak_ = peak;
}

void TruePeakMeter::finish() noexcept {
    if (finished_) {
        return;
    }
    finished_ = true;
    Phases taps[TAPS];
    for (std::size_t j = 0; j < TAPS; ++j) {
        taps[j] = load_tap(j);
    }
    for (std::size_t c = 0; c < channels_; ++c) {
        float* h = history_.data() + c * 2 * TAPS;
        std::size_t p = positions_[c];
        for (std::size_t i = 0; i < TAPS - 1; ++i) {
            p = (p == 0) ? TAPS - 1 : p - 1;
            h[p] = 0.0f;
            h[p + TAPS] = 0.0f;
            peak_ = std::max(peak_, window_peak(taps, h + p));
        }
        positions_[c] = p;
    }
}

double TruePeakMeter::peak_dbtp() const noexcept {
    if (!(peak_ > 0.0f)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(static_cast<double>(peak_));
}

void TruePeakMeter::reset() noexcept {
    std::fill(history_.begin(), history_.end(), 0.0f);
    std::fill(positions_.begin(), positions_.end(), 0);
    peak_ = 0.0f;
    finished_ = false;
}

}  // namespace sorn::tools
