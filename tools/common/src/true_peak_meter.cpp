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

// The recommendation's coefficients as COEFFICIENTS[tap][phase]. All are
// multiples of 2^-13, so they are exact in 32-bit floats.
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

// The load-time choice runs before ThreadSanitizer's run time is ready, so a
// build under it keeps the one generic version.
#if defined(__SANITIZE_THREAD__)
#define SORN_FOR_EACH_CPU
#else
#define SORN_FOR_EACH_CPU __attribute__((target_clones("avx2", "default")))
#endif

// Eight consecutive outputs of one phase in one vector: 32 bytes, one AVX
// register where the processor has them, two SSE registers elsewhere.
typedef float Octet __attribute__((vector_size(32)));
typedef std::uint32_t OctetBits __attribute__((vector_size(32)));

// Runs x[HISTORY .. HISTORY + n) through the filter, x[0 .. HISTORY) holding
// the inputs before it, and folds the largest absolute output into `peak`.
// Eight inputs at a time, each phase over eight consecutive outputs: plain
// vector loads, no broadcast of inputs, four independent sums. Built twice,
// for AVX2 and for any x86-64, and chosen when the program loads; both do the
// same multiplications and additions in the same order, so they agree bit for
// bit.
SORN_FOR_EACH_CPU
float filter_block(const float* x, std::size_t n, float peak) noexcept {
    Octet spread[PHASES][TAPS];
    for (std::size_t k = 0; k < PHASES; ++k) {
        for (std::size_t j = 0; j < TAPS; ++j) {
            const float c = COEFFICIENTS[j][k];
            spread[k][j] = Octet{c, c, c, c, c, c, c, c};
        }
    }
    Octet wide_peak = {peak, peak, peak, peak, peak, peak, peak, peak};
    const OctetBits sign = {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu,
                            0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const float* newest = x + HISTORY + i;
        Octet out[PHASES] = {};
        for (std::size_t j = 0; j < TAPS; ++j) {
            Octet in;
            __builtin_memcpy(&in, newest - j, sizeof in);
            for (std::size_t k = 0; k < PHASES; ++k) {
                out[k] += spread[k][j] * in;
            }
        }
        for (std::size_t k = 0; k < PHASES; ++k) {
            const Octet mag = (Octet)((OctetBits)out[k] & sign);
            // The comparison is false for NaN, so a NaN sample leaves the peak.
            wide_peak = mag > wide_peak ? mag : wide_peak;
        }
    }
    for (std::size_t lane = 0; lane < 8; ++lane) {
        peak = wide_peak[lane] > peak ? wide_peak[lane] : peak;
    }
    // The last few inputs one at a time, all four phases together.
    for (; i < n; ++i) {
        const float* newest = x + HISTORY + i;
        for (std::size_t k = 0; k < PHASES; ++k) {
            float out = 0.0f;
            for (std::size_t j = 0; j < TAPS; ++j) {
                out += COEFFICIENTS[j][k] * newest[-static_cast<std::ptrdiff_t>(j)];
            }
            const float mag = std::fabs(out);
            peak = mag > peak ? mag : peak;
        }
    }
    return peak;
}

// Copies n samples, NaN and infinities as zero: only a finite float's
// magnitude lies below infinity's bits. Four at a time, the width every
// x86-64 has.
void copy_finite(const float* from, std::size_t n, float* to) noexcept {
    typedef std::int32_t Lanes __attribute__((vector_size(16)));
    const Lanes sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const Lanes infinity = {0x7f800000, 0x7f800000, 0x7f800000, 0x7f800000};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes bits;
        __builtin_memcpy(&bits, from + i, sizeof bits);
        bits &= infinity > (bits & sign);  // true is all ones
        __builtin_memcpy(to + i, &bits, sizeof bits);
    }
    for (; i < n; ++i) {
        to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
    }
}

}  // namespace

TruePeakMeter::TruePeakMeter(std::size_t channels)
    : channels_(channels), history_(channels * HISTORY, 0.0f), scratch_(HISTORY + CHUNK, 0.0f) {}

void TruePeakMeter::run(std::size_t channel, const float* x, std::size_t frames) noexcept {
    float* h = history_.data() + channel * HISTORY;
    float* s = scratch_.data();
    float peak = peak_;
    for (std::size_t at = 0; at < frames; at += CHUNK) {
        const std::size_t n = std::min(CHUNK, frames - at);
        std::copy(h, h + HISTORY, s);
        if (x != nullptr) {
            copy_finite(x + at, n, s + HISTORY);
        } else {
            std::fill(s + HISTORY, s + HISTORY + n, 0.0f);
        }
        peak = filter_block(s, n, peak);
        std::copy(s + n, s + n + HISTORY, h);
    }
    peak_ = peak;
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
