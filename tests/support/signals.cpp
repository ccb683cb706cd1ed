/*
 * Builds test signals sample by sample from the arguments alone. The noise in noise() and
 * music_mix() comes from uniform(), which advances a state local to the call, so calls never
 * influence each other and a seed repeats its sequence. interleave() joins two finished channels
 * into one stereo buffer.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/seeded.h"

namespace sorn::test {

namespace {

using sorn::test::splitmix64;

// The shift leaves an integer below 2^53, so the product lies in [0, 2) and the result in [−1, 1);
// a shifted value of 2^52 gives exactly 0.
double uniform(std::uint64_t& state) {
    // 53 random bits into [−1, 1).
    return static_cast<double>(splitmix64(state) >> 11) * 0x1p-52 - 1.0;
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

std::vector<double> sine(double freq, double sample_rate, double amplitude, std::size_t frames,
                         double phase) {
    std::vector<double> out(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        // The phase is computed from n each time rather than summed up, so rounding errors do not
        // build up over long signals.
        out[n] = amplitude * std::sin(kTwoPi * freq * static_cast<double>(n) / sample_rate + phase);
    }
    return out;
}

std::vector<double> impulse(std::size_t frames, std::size_t at, double height) {
    std::vector<double> out(frames, 0.0);
    if (at < frames) {
        out[at] = height;
    }
    return out;
}

std::vector<double> burst(double freq, double sample_rate, double amplitude, std::size_t start,
                          std::size_t length, std::size_t frames) {
    std::vector<double> out(frames, 0.0);
    // The end is cut to the buffer: start 90 and length 20 in 100 frames fill 90 to 99. A start
    // past the end leaves silence.
    for (std::size_t n = start; n < std::min(frames, start + length); ++n) {
        out[n] = amplitude * std::sin(kTwoPi * freq * static_cast<double>(n - start) / sample_rate);
    }
    return out;
}

std::vector<double> noise(std::size_t frames, std::uint64_t seed, double amplitude) {
    std::vector<double> out(frames);
    std::uint64_t state = seed;
    for (auto& v : out) {
        v = amplitude * uniform(state);
    }
    return out;
}

std::vector<double> music_mix(std::size_t frames, double sample_rate, std::uint64_t seed,
                              double peak) {
    std::vector<double> out(frames, 0.0);
    std::uint64_t state = seed;
    const double bass_notes[4] = {55.0, 65.41, 73.42, 49.0};
    // At 48 kHz a beat is 24000 samples and a hat 6000. Both are divisors below, so the rate must
    // be at least 8 Hz to keep hat from being 0.
    const auto beat = static_cast<std::size_t>(0.5 * sample_rate);
    const auto hat = beat / 4;
    double hat_prev = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / sample_rate;
        // Kick: a falling sine with a fast decay.
        const double tk = static_cast<double>(n % beat) / sample_rate;
        // The bracket is the integral of 50 + 60·exp(−30·tk) Hz, so the pitch glides from 110 Hz
        // towards 50 Hz without phase jumps.
        const double kick =
            std::exp(-tk * 18.0) *
            std::sin(kTwoPi * (50.0 * tk + 60.0 * (1.0 - std::exp(-tk * 30.0)) / 30.0));
        // Bass line: one note per beat.
        const double note = bass_notes[(n / beat) % 4];
        const double bass = 0.5 * std::sin(kTwoPi * note * t) * (0.6 + 0.4 * std::exp(-tk * 4.0));
        // A slow swelling chord.
        const double swell = 0.5 + 0.5 * std::sin(kTwoPi * 0.25 * t);
        const double chord = 0.15 * swell *
                             (std::sin(kTwoPi * 220.0 * t) + std::sin(kTwoPi * 277.18 * t) +
                              std::sin(kTwoPi * 329.63 * t));
        // Hats: differenced noise in short decaying bursts.
        const double th = static_cast<double>(n % hat) / sample_rate;
        const double w = uniform(state);
        // Subtracting the previous draw weakens the low frequencies, which leaves a bright hiss.
        const double hats = 0.25 * std::exp(-th * 60.0) * (w - hat_prev);
        hat_prev = w;
        out[n] = kick + bass + chord + hats;
    }
    double largest = 0.0;
    for (double v : out) {
        largest = std::max(largest, std::fabs(v));
    }
    // An empty or silent buffer skips the scaling, which would divide by 0.
    if (largest > 0.0) {
        const double scale = peak / largest;
        for (auto& v : out) {
            v *= scale;
        }
    }
    return out;
}

std::vector<double> interleave(const std::vector<double>& left, const std::vector<double>& right) {
    // The shorter channel sets the length; extra samples of the longer one are dropped.
    std::vector<double> out(2 * std::min(left.size(), right.size()));
    for (std::size_t n = 0; n < out.size() / 2; ++n) {
        out[2 * n] = left[n];
        out[2 * n + 1] = right[n];
    }
    return out;
}

}  // namespace sorn::test
