#pragma once
// The AVX block kernels of the band detector, on states gathered into plain
// arrays, so that no class of the library is compiled for AVX.

#include <cstddef>

#include "sorn/dsp/band_detector.h"

// AVX is left out of the Windows build: its compiler does not align the
// stack to 32 bytes, which spilled 256-bit values would need.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SORN_DSP_AVX 1
#endif

namespace sorn::dsp::detail {

#if defined(SORN_DSP_AVX)
// Only to be called where the processor has AVX.

// HilbertPair::run_together for 3 or 6 pairs: c and y1 hold
// [section][pair][chain], lanes and scratch (count + 1) slots of
// [pair][chain]. y1 is updated; the result ends in lanes.
void allpass_passes_avx(std::size_t pairs, const double* c, double* y1, double* lanes,
                        double* scratch, std::size_t count);

// The crossovers of two detectors over `count` stereo frames: coef holds
// [stage][b0, b1, b2, a1, a2][lane] and state [stage][s1, s2][lane], the
// lanes (left low-pass, left high-pass, right low-pass, right high-pass),
// the stages 150 Hz twice, then 1500 Hz twice on the 150 Hz high-pass. The
// band signals go to lanes as BandDetector::split_run writes them.
void split_pair_avx(const double* coef, double* state, const double* frames, std::size_t count,
                    double* lanes);

// BandDetector::hold_run for two detectors over `count` slots of Hilbert
// outputs (as run_together leaves them for six pairs): held and release hold
// the six bands as (left low, right low, left mid, right mid, left high,
// right high); sums[2j], sums[2j + 1] are each channel's (low + mid) + high
// and, when levels is not null, levels[2j], levels[2j + 1] its three. held is
// updated; returns whether every sum is finite.
bool hold_pair_avx(const double* release, double* held, const double* lanes, std::size_t count,
                   double* sums, BandLevels* levels);

// Whether lowest <= |x| <= the largest double for all `count` samples.
bool all_loud_avx(const double* x, std::size_t count, double lowest);

// EnvelopeLimiter's per-band gain terms over `count` frames of `channels`
// (1 or 2) band sums: the level as step_per_band picks it, the target
// (threshold >= level ? 1 : threshold / level), terms[i] = keep · target
// and floors[i] = target == 1 ? snap : NaN.
void gain_terms_avx(const double* sums, std::size_t count, std::size_t channels, double threshold,
                    double keep, double snap, double* terms, double* floors);
#endif

}  // namespace sorn::dsp::detail
