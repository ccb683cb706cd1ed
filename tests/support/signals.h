#pragma once
// Test signals shared by every layer's tests: deterministic on every platform
// (the noise comes from a fixed generator, not from <random>'s distributions).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorn::test {

// amplitude · sin(2π·freq·n/fs + phase), n = 0..frames−1.
std::vector<double> sine(double freq, double sample_rate, double amplitude, std::size_t frames,
                         double phase = 0.0);

// Zeros with one sample of `height` at index `at`.
std::vector<double> impulse(std::size_t frames, std::size_t at, double height = 1.0);

// Silence with a sine of `length` samples starting at `start` (phase 0 there).
std::vector<double> burst(double freq, double sample_rate, double amplitude, std::size_t start,
                          std::size_t length, std::size_t frames);

// Uniform white noise in [−amplitude, amplitude), the same for the same seed.
std::vector<double> noise(std::size_t frames, std::uint64_t seed, double amplitude = 1.0);

// Something like a mix: a kick every half second, a bass line, a slowly
// swelling chord and noise hats, scaled so that the largest |sample| is `peak`.
std::vector<double> music_mix(std::size_t frames, double sample_rate, std::uint64_t seed,
                              double peak);

// L, R, L, R, ... from two equally long channels.
std::vector<double> interleave(const std::vector<double>& left, const std::vector<double>& right);

}  // namespace sorn::test
