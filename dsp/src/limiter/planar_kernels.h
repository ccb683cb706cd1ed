#pragma once
// The planar block passes' usual stretch with 256-bit registers: four frames
// of a channel widened in one instruction, with the same operations in the
// same order as the SSE2 passes, lane for lane. On plain arrays, so that no
// class of the library is compiled for AVX.

#include <cstddef>

// As for the band kernels: no 256-bit values where the compiler does not
// align the stack to 32 bytes (the Windows build).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SORN_DSP_PLANAR_AVX 1
#endif

namespace sorn::dsp::detail {

#if defined(SORN_DSP_PLANAR_AVX)
// Only to be called where the processor has AVX.

// The envelope's frame peaks of whole groups of four stereo frames from 0,
// the samples widened and scaled by `gain`: peaks[i] = max(|r|, max(|l|, 0)).
// Returns how many frames it did (count rounded down to a multiple of four).
std::size_t planar_peaks_avx(const float* left, const float* right, std::size_t count, double gain,
                             double* peaks);

// The final pass of whole groups of four stereo frames from `at`, while no
// sample of a group, widened, scaled by `input_gain` and by gains[i] (when
// gains is not null), is over `threshold`: each sample becomes
// float(output_gain · x). Stops before the first group that is over (or
// holds a NaN where it could hide one) and returns its index; the caller
// takes that group the exact way. The saturator's followers must be at rest.
std::size_t planar_finish_avx(float* left, float* right, std::size_t at, std::size_t count,
                              double input_gain, double output_gain, double threshold,
                              const double* gains);

// planar_peaks_avx for the meters: the samples kept in kept_left and
// kept_right, folds[0..3] and [4..7] taking each group's samples as the
// lowest and highest float, lane by lane and running value first (right only
// without NaNs), and folds[8..11] the running sum that tells of them.
std::size_t planar_peaks_folded_avx(const float* left, const float* right, std::size_t count,
                                    double gain, double* peaks, float* kept_left, float* kept_right,
                                    float* folds);

// planar_finish_avx for the meters, on finite samples and gains only (so no
// NaN arises and every fold may take the running value first): folds[0..3]
// take the least gain of each group (also of the one it stops at), folds
// [4..7] and [8..11] the lowest and highest output of each group it
// passes, lane by lane.
std::size_t planar_finish_folded_avx(float* left, float* right, std::size_t at, std::size_t count,
                                     double input_gain, double output_gain, double threshold,
                                     const double* gains, double* folds);

// The mono block's passes the same way: the samples widened and scaled into
// frames with their peaks, max(|x|, 0); and the final pass of the widened
// samples from `at` (times gains[i] when gains is not null) up to the first
// group of four that is over `threshold`, written as float(output_gain · x).
std::size_t mono_peaks_avx(const float* x, std::size_t count, double gain, double* frames,
                           double* peaks);
std::size_t mono_finish_avx(float* samples, std::size_t at, std::size_t count, const double* frames,
                            double output_gain, double threshold, const double* gains);

// Both for the meters: the samples as given kept in `kept` and taken into
// folds[0..3] and [4..7] as the lowest and highest float; and, in the final
// pass, the least gain of each group taken into folds[0..3] (also of the one
// it stops at), and the stage peak, lowest and highest output of each group
// it passes into folds[4..7], [8..11] and [12..15], the outputs kept in
// `kept`. Lane by lane, the running value second, so that no NaN enters.
std::size_t mono_peaks_folded_avx(const float* x, std::size_t count, double gain, double* frames,
                                  double* peaks, float* kept, float* folds);
std::size_t mono_finish_folded_avx(float* samples, std::size_t at, std::size_t count,
                                   const double* frames, double output_gain, double threshold,
                                   const double* gains, double* kept, double* folds);
#endif

}  // namespace sorn::dsp::detail
