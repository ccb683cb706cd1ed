#include "sorn/tools/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorn::tools {

namespace {

constexpr std::size_t TAPS = 12;
constexpr std::size_t PHASES = 4;
constexpr std::size_t HISTORY = TAPS - 1;

// The recommendation's coefficients, tap-major so that the four phases of one
// tap sit side by side in one vector. All are multiples of 2^-13, so they are
// exact in 32-bit floats.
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

// Four floats in one register: the four phases of one input step.
typedef float Phases __attribute__((vector_size(16)));

// Four consecutive outputs of one phase, the other way round.
typedef float Quad __attribute__((vector_size(16)));

struct Taps {
    Phases tap[TAPS];
    Quad spread[PHASES][TAPS];  // each coefficient in all four lanes
    Taps() noexcept {
        for (std::size_t j = 0; j < TAPS; ++j) {
            tap[j] = Phases{COEFFICIENTS[j][0], COEFFICIENTS[j][1], COEFFICIENTS[j][2], COEFFICIENTS[j][3]};
            for (std::size_t k = 0; k < PHASES; ++k) {
                const float c = COEFFICIENTS[j][k];
                spread[k][j] = Quad{c, c, c, c};
            }
        }
    }
};

typedef std::uint32_t Bits __attribute__((vector_size(16)));

// |x| by clearing the sign bits.
Quad magnitude(Quad x) noexcept {
    const Bits bits = (Bits)x & 0x7fffffffu;  // a vector cast keeps the bits
    return (Quad)bits;
}

Quad load_quad(const float* p) noexcept {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);  // unaligned
    return q;
}

// Runs x[HISTORY .. HISTORY + n) through the filter, x[0 .. HISTORY) holding
// the inputs before it, and returns the largest absolute output per phase
// folded into `peak`.
Phases filter_block(const Taps& taps, const float* x, std::size_t n, Phases peak) noexcept {
    // Four inputs at a time, each phase over four consecutive outputs: plain
    // vector loads, no broadcast, and four independent sums.
    std::size_t i = 0;
    Quad quad_peak = peak;
    for (; i + 4 <= n; i += 4) {
        const float* newest = x + HISTORY + i;
        Quad out[PHASES] = {};
        for (std::size_t j = 0; j < TAPS; ++j) {
            const Quad in = load_quad(newest - j);
            for (std::size_t k = 0; k < PHASES; ++k) {
                out[k] += taps.spread[k][j] * in;
            }
        }
        for (std::size_t k = 0; k < PHASES; ++k) {
            const Quad mag = magnitude(out[k]);
            quad_peak = mag > quad_peak ? mag : quad_peak;
        }
    }
    // The lanes now mix phases and instants; only their largest value counts.
    const float m = std::max(std::max(quad_peak[0], quad_peak[1]), std::max(quad_peak[2], quad_peak[3]));
    peak = Phases{m, m, m, m};
    for (; i < n; ++i) {
        const float* newest = x + HISTORY + i;
        Phases out = taps.tap[0] * newest[0];
        for (std::size_t j = 1; j < TAPS; ++j) {
            out += taps.tap[j] * newest[-static_cast<std::ptrdiff_t>(j)];
        }
        const Phases mag = magnitude(out);
        // The comparison is false for NaN, so a NaN sample leaves the peak.
        peak = mag > peak ? mag : peak;
    }
    return peak;
}

float largest(Phases v) noexcept { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); }

}  // namespace

TruePeakMeter::TruePeakMeter(std::size_t channels)
    : channels_(channels), history_(channels * HISTORY, 0.0f), scratch_(HISTORY + CHUNK, 0.0f) {}

void TruePeakMeter::run(std::size_t channel, const float* x, std::size_t frames) noexcept {
    static const Taps taps;
    float* h = history_.data() + channel * HISTORY;
    float* s = scratch_.data();
    Phases peak = {peak_, peak_, peak_, peak_};
    for (std::size_t at = 0; at < frames; at += CHUNK) {
        const std::size_t n = std::min(CHUNK, frames - at);
        std::copy(h, h + HISTORY, s);
        if (x != nullptr) {
            std::copy(x + at, x + at + n, s + HISTORY);
        } else {
            std::fill(s + HISTORY, s + HISTORY + n, 0.0f);
        }
        peak = filter_block(taps, s, n, peak);
        std::copy(s + n, s + n + HISTORY, h);
    }
    peak_ = largest(peak);
}

void TruePeakMeter::process(const float* const* channels, std::size_t frames) noexcept {
    for (std::size_t c = 0; c < channels_; ++c) {
        run(c, channels[c], frames);
    }
}

void TruePeakMeter::finish() noexcept {
    if (finished_) {
        return;
    }
    finished_ = true;
    for (std::size_t c = 0; c < channels_; ++c) {
        run(c, nullptr, HISTORY);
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
    peak_ = 0.0f;
    finished_ = false;
}

}  // namespace sorn::tools
