/*
 * Integrates loudness over a whole sound held in memory: each channel runs through two biquads in
 * series, the squared outputs add up per frame, and means over overlapping blocks are gated twice.
 * The block means are stored because the second gate's level depends on the mean that the first
 * gate yields.
 */
#include "bs1770_reference.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace sorn::test {

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double step(double x) {
        const double y = b0 * x + z1;
        // Must run before z2 is overwritten: it needs the previous sample's z2.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

}  // namespace

double reference_integrated_lufs(const Sound& sound) {
    if (sound.sample_rate != 48000) {
        throw std::invalid_argument("the reference K-weighting is written for 48 kHz");
    }
    const auto ch = static_cast<std::size_t>(sound.channels);
    const std::size_t frames = sound.frames();
    // The recommendation's two stages at 48 kHz: the head's shelf, then the
    // high-pass.
    std::vector<double> power(frames, 0.0);
    for (std::size_t c = 0; c < ch; ++c) {
        // Built anew for each channel, so no filter state leaks from one to the next.
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                     0.73248077421585};
        Biquad high{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        for (std::size_t i = 0; i < frames; ++i) {
            const double y = high.step(shelf.step(static_cast<double>(sound.samples[i * ch + c])));
            // Summed, not averaged: the same signal in two channels reads about 3 dB above one.
            power[i] += y * y;  // left and right weigh 1
        }
    }
    const std::size_t block = 19200;
    const std::size_t hop = 4800;
    std::vector<double> blocks;
    // Only whole blocks count: 24000 frames give two, at 0 and 4800, and under 19200 give none.
    for (std::size_t at = 0; at + block <= frames; at += hop) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + block; ++i) {
            sum += power[i];
        }
        blocks.push_back(sum / static_cast<double>(block));
    }
    const auto loudness = [](double mean_square) {
        return -0.691 + 10.0 * std::log10(mean_square);
    };
    const auto gated_mean = [&](double gate) {
        double sum = 0.0;
        std::size_t n = 0;
        for (const double z : blocks) {
            // The zero test keeps digital silence out of the logarithm.
            if (z > 0.0 && loudness(z) > gate) {
                sum += z;
                ++n;
            }
        }
        return n > 0 ? sum / static_cast<double>(n) : 0.0;
    };
    const double absolute = gated_mean(-70.0);
    // Zero means no block passed the gate, or there were none.
    if (!(absolute > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return loudness(gated_mean(loudness(absolute) - 10.0));
}

}  // namespace sorn::test
