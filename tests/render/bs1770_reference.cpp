#include "bs1770_reference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace sorn::test {

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

using Complex = std::complex<double>;

// In place, length a power of two; `inverse` without the 1/N.
void fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex w_len(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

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
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                     0.73248077421585};
        Biquad high{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        for (std::size_t i = 0; i < frames; ++i) {
            const double y = high.step(shelf.step(static_cast<double>(sound.samples[i * ch + c])));
            power[i] += y * y;  // left and right weigh 1
        }
    }
    const std::size_t block = 19200;
    const std::size_t hop = 4800;
    std::vector<double> blocks;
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
            if (z > 0.0 && loudness(z) > gate) {
                sum += z;
                ++n;
            }
        }
        return n > 0 ? sum / static_cast<double>(n) : 0.0;
    };
    const double absolute = gated_mean(-70.0);
    if (!(absolute > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return loudness(gated_mean(loudness(absolute) - 10.0));
}

double reference_true_peak_dbtp(const Sound& sound) {
    constexpr std::size_t FACTOR = 16;
    const auto ch = static_cast<std::size_t>(sound.channels);
    const std::size_t frames = sound.frames();
    std::size_t n = 1;
    while (n < frames) {
        n <<= 1;
    }
    const auto edge = static_cast<std::size_t>(0.02 * sound.sample_rate);
    double peak = 0.0;
    std::vector<Complex> spectrum(n);
    std::vector<Complex> shifted(n);
    for (std::size_t c = 0; c < ch; ++c) {
        std::fill(spectrum.begin(), spectrum.end(), Complex());
        for (std::size_t i = 0; i < frames; ++i) {
            spectrum[i] = static_cast<double>(sound.samples[i * ch + c]);
        }
        fft(spectrum, false);
        for (std::size_t j = 0; j < FACTOR; ++j) {
            const double delay = static_cast<double>(j) / FACTOR;
            for (std::size_t k = 0; k < n; ++k) {
                // Bins above half the length are the negative frequencies;
                // the Nyquist bin is shared by both, its shift a cosine.
                const double freq = k < n / 2 ? static_cast<double>(k)
                                              : static_cast<double>(k) - static_cast<double>(n);
                const double angle = 2.0 * std::numbers::pi * freq * delay / static_cast<double>(n);
                shifted[k] = k == n / 2 ? spectrum[k] * std::cos(angle)
                                        : spectrum[k] * Complex(std::cos(angle), std::sin(angle));
            }
            fft(shifted, true);
            for (std::size_t i = edge; i + edge < frames; ++i) {
                peak = std::max(peak, std::fabs(shifted[i].real()) / static_cast<double>(n));
            }
        }
    }
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

}  // namespace sorn::test
