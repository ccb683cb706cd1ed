#include "sorn/tools/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorn::tools {

namespace {

constexpr std::size_t TAPS = TruePeakMeter::TAPS;
constexpr std::size_t PHASES = TruePeakMeter::PHASES;
constexpr std::size_t HISTORY = TAPS - 1;
// The output of phase p after input n lies at n - CENTRE + p / PHASES.
constexpr std::size_t CENTRE = TAPS / 2 - 1;
// The phases read on every output: the 4x grid. The rest are read only near
// the peak.
constexpr std::size_t COARSE = 4;
constexpr std::size_t COARSE_STEP = PHASES / COARSE;

// A signal band-limited to half the sample rate, read on a grid a quarter
// sample apart, lies at most 0.5 % below its crest between the grid's points
// (its curvature is at most pi^2 times its peak). Outputs of the coarse grid
// that fall short of the peak by more than twice that cannot hold it.
constexpr float GUARD = 1.0116f;  // 0.1 dB

// Modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// COEFFICIENTS[phase][tap]: sinc(u) under a Kaiser window (beta 6) spanning
// TAPS inputs, u the distance from the output to the tap's input. Each phase
// sums to 1, so a constant reads as itself; phase 0 is the sample itself.
struct Kernel {
    float c[PHASES][TAPS] = {};
    Kernel() {
        constexpr double BETA = 6;
        const double half = static_cast<double>(TAPS) / 2.0;
        const double pi = 3.14159265358979323846;
        for (std::size_t p = 0; p < PHASES; ++p) {
            double sum = 0.0;
            double h[TAPS];
            for (std::size_t j = 0; j < TAPS; ++j) {
                const double u = static_cast<double>(j) - static_cast<double>(CENTRE) +
                                 static_cast<double>(p) / static_cast<double>(PHASES);
                const double sinc = u == 0.0 ? 1.0 : std::sin(pi * u) / (pi * u);
                const double r = u / half;
                const double window =
                    r * r < 1.0 ? bessel_i0(BETA * std::sqrt(1.0 - r * r)) / bessel_i0(BETA) : 0.0;
                h[j] = p == 0 ? (j == CENTRE ? 1.0 : 0.0) : sinc * window;
                sum += h[j];
            }
            for (std::size_t j = 0; j < TAPS; ++j) {
                c[p][j] = static_cast<float>(h[j] / sum);
            }
        }
    }
};

const Kernel& kernel() {
    static const Kernel k;
    return k;
}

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

constexpr OctetBits SIGN = {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu,
                            0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu};

// The helpers below take vectors by reference: passed by value, their
// calling convention would differ between the two builds.
void fold_magnitude(const Octet& v, Octet& into) {
    const Octet m = (Octet)((OctetBits)v & SIGN);
    // The comparison is false for NaN, so a NaN never becomes the peak.
    into = m > into ? m : into;
}

float widest(const Octet& v, float peak) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
        peak = v[lane] > peak ? v[lane] : peak;
    }
    return peak;
}

// Eight consecutive outputs of phases first, first + step, ... (`count` of
// them) after the inputs ending at `newest`, folded into one vector of
// magnitudes. Each output sums its taps oldest-last, as one_output() does.
template <std::size_t COUNT>
void phases_of_eight(const Kernel& k, const float* newest, std::size_t first, std::size_t step,
                     Octet& into) noexcept {
    Octet out[COUNT] = {};
    for (std::size_t j = 0; j < TAPS; ++j) {
        Octet in;
        __builtin_memcpy(&in, newest - j, sizeof in);
        for (std::size_t q = 0; q < COUNT; ++q) {
            out[q] += k.c[first + q * step][j] * in;
        }
    }
    for (std::size_t q = 0; q < COUNT; ++q) {
        fold_magnitude(out[q], into);
    }
}

// The same for `GROUPS` runs of eight outputs side by side, the g-th ending
// at newest + 8 g, each folded into into[g]. Each output sums as above; the
// groups' sums only interleave, so that their additions overlap instead of
// each waiting on the one before.
template <std::size_t COUNT, std::size_t GROUPS>
[[gnu::always_inline]] inline void groups_of_eight(const Kernel& k, const float* newest,
                                                   std::size_t first, std::size_t step,
                                                   Octet (&into)[GROUPS]) noexcept {
    Octet out[GROUPS][COUNT] = {};
    for (std::size_t j = 0; j < TAPS; ++j) {
        for (std::size_t g = 0; g < GROUPS; ++g) {
            Octet in;
            __builtin_memcpy(&in, newest + 8 * g - j, sizeof in);
            for (std::size_t q = 0; q < COUNT; ++q) {
                out[g][q] += k.c[first + q * step][j] * in;
            }
        }
    }
    for (std::size_t g = 0; g < GROUPS; ++g) {
        for (std::size_t q = 0; q < COUNT; ++q) {
            fold_magnitude(out[g][q], into[g]);
        }
    }
}

float one_output(const Kernel& k, const float* newest, std::size_t phase) noexcept {
    float out = 0.0f;
    for (std::size_t j = 0; j < TAPS; ++j) {
        out += k.c[phase][j] * newest[-static_cast<std::ptrdiff_t>(j)];
    }
    return std::fabs(out);
}

// Runs x[HISTORY .. HISTORY + n) through the filter, x[0 .. HISTORY) holding
// the inputs before it, and folds the largest absolute output into `peak`.
// Eight inputs at a time: first the 4x grid (the sample itself and three
// phases), then, only where that comes within GUARD of the peak, the twelve
// phases between. Built twice, for AVX2 and for any x86-64, and chosen when
// the program loads; both do the same multiplications and additions in the
// same order, so they agree bit for bit.
SORN_FOR_EACH_CPU
float filter_block(const float* x, std::size_t n, float peak) noexcept {
    const Kernel& k = kernel();
    std::size_t i = 0;
    // GROUPS eights of inputs at a time: their coarse grids together, then
    // each group's peak and fine phases in turn, as eight at a time would.
    // (The largest magnitude does not depend on the order it is taken in.)
    constexpr std::size_t GROUPS = 2;
    for (; i + 8 * GROUPS <= n; i += 8 * GROUPS) {
        const float* newest = x + HISTORY + i;
        Octet coarse[GROUPS] = {};
        for (std::size_t g = 0; g < GROUPS; ++g) {
            Octet sample;
            __builtin_memcpy(&sample, newest + 8 * g - CENTRE, sizeof sample);
            fold_magnitude(sample, coarse[g]);
        }
        groups_of_eight<COARSE - 1, GROUPS>(k, newest, COARSE_STEP, COARSE_STEP, coarse);
        for (std::size_t g = 0; g < GROUPS; ++g) {
            const float coarse_peak = widest(coarse[g], 0.0f);
            peak = coarse_peak > peak ? coarse_peak : peak;
            if (!(coarse_peak * GUARD > peak)) {
                continue;
            }
            Octet fine = {};
            for (std::size_t first = 1; first < COARSE_STEP; ++first) {
                phases_of_eight<COARSE>(k, newest + 8 * g, first, COARSE_STEP, fine);
            }
            peak = widest(fine, peak);
        }
    }
    for (; i + 8 <= n; i += 8) {
        const float* newest = x + HISTORY + i;
        Octet sample;
        __builtin_memcpy(&sample, newest - CENTRE, sizeof sample);
        Octet coarse = {};
        fold_magnitude(sample, coarse);
        phases_of_eight<COARSE - 1>(k, newest, COARSE_STEP, COARSE_STEP, coarse);
        const float coarse_peak = widest(coarse, 0.0f);
        peak = coarse_peak > peak ? coarse_peak : peak;
        if (!(coarse_peak * GUARD > peak)) {
            continue;
        }
        Octet fine = {};
        for (std::size_t first = 1; first < COARSE_STEP; ++first) {
            phases_of_eight<COARSE>(k, newest, first, COARSE_STEP, fine);
        }
        peak = widest(fine, peak);
    }
    // The last few inputs one at a time, every phase.
    for (; i < n; ++i) {
        const float* newest = x + HISTORY + i;
        const float sample = std::fabs(newest[-static_cast<std::ptrdiff_t>(CENTRE)]);
        peak = sample > peak ? sample : peak;
        for (std::size_t p = 1; p < PHASES; ++p) {
            const float mag = one_output(k, newest, p);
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
    : channels_(channels), history_(channels * HISTORY, 0.0f), scratch_(HISTORY + CHUNK, 0.0f) {
    (void)kernel();  // built here, not on the first block
}

float TruePeakMeter::coefficient(std::size_t phase, std::size_t tap) noexcept {
    return kernel().c[phase][tap];
}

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
