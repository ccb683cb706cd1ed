#pragma once
// The true-peak meter's filters and the loops that run them
// (sorn/tools/true_peak_meter.h): the scan over a chunk and the readings of
// one position. Each loop is built twice, for AVX2 and for any x86-64, and
// chosen when the program loads; both builds do the same arithmetic in the
// same order, so they agree bit for bit. Nothing here allocates; the
// filters' tables are built on first use, or by build_kernels().

#include <cstddef>
#include <cstdint>

#include "sorn/tools/true_peak_meter.h"

namespace sorn::tools::true_peak {

inline constexpr std::size_t PHASES = TruePeakMeter::PHASES;

// The scan's filter: the output of phase p after input n lies at
// n - CENTRE + p / PHASES, and is made of the inputs n - HISTORY .. n.
inline constexpr std::size_t TAPS = TruePeakMeter::TAPS;
inline constexpr std::size_t HISTORY = TAPS - 1;
inline constexpr std::size_t CENTRE = TAPS / 2 - 1;

// The readings' filters: the points after sample m are made of the inputs
// m - SPAN + 1 .. m + SPAN. The middle one, an eighth of the long one's span
// with the same window, is read first.
inline constexpr std::size_t LONG_SPAN = TruePeakMeter::LONG_TAPS / 2;
inline constexpr std::size_t MID_SPAN = 512;

// The scan runs over whole chunks of inputs.
inline constexpr std::size_t CHUNK = 256;

// A position waiting for its reading: the index of the sample its points
// follow, and its scan.
struct Candidate {
    std::uint64_t at;
    float scan;
};

// Builds the filters' tables now rather than on first use.
void build_kernels();

// The scan filter's coefficient for a phase (0: the sample itself) and tap
// (0: the newest input).
float scan_coefficient(std::size_t phase, std::size_t tap) noexcept;

// The scan's margins, as factors (below 1) of the reading so far.
struct ScanLimits {
    double near;  // for a position's 4x grid and the next sample
    double read;  // for its scan at all 16 points
};

// The scan over one chunk: x[0 .. HISTORY) the inputs before it, then CHUNK
// inputs, the first of them input number `first`. Raises `peak` to the
// chunk's sample peak as it goes, and writes to `out` each position whose
// grid comes within limits.near of `peak` and whose scan at all 16 points
// then comes within limits.read. Returns the count written, at most CHUNK.
std::size_t scan_chunk(const float* x, std::uint64_t first, const ScanLimits& limits, double& peak,
                       Candidate* out) noexcept;

// The largest magnitude among the 15 points after the input x[0] and the
// sample itself, through the long filter (the inputs x[1 - LONG_SPAN ..
// LONG_SPAN]) or the middle one (x[1 - MID_SPAN .. MID_SPAN]).
double read_long(const float* x) noexcept;
double read_mid(const float* x) noexcept;

// Copies n samples, NaN and infinities as zero.
void copy_finite(const float* from, std::size_t n, float* to) noexcept;

}  // namespace sorn::tools::true_peak
