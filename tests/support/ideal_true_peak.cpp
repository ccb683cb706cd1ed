/*
 * Measures the peak between samples by resampling in the frequency domain. Each channel is placed
 * amid silence in a power-of-two buffer, transformed, copied into a spectrum 16 times as long with
 * zeros in the middle, and transformed back. The largest magnitude over all channels is returned,
 * or 0 when there are none.
 */
#include "support/ideal_true_peak.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>

namespace sorn::test {

namespace {

using Complex = std::complex<double>;

// In-place radix-2 FFT of a power-of-two length; `inverse` without the 1/N.
void fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    // Bit-reversal order: j counts up with its bits mirrored, so for n = 8 index 1 pairs with 4
    // and 3 with 6. Testing i < j swaps each pair just once.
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
    // Each twiddle from its own angle: no error built up by products.
    std::vector<Complex> twiddle(n / 2);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n) * (inverse ? 1 : -1);
    for (std::size_t k = 0; k < n / 2; ++k) {
        twiddle[k] = std::polar(1.0, step * static_cast<double>(k));
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        // Shorter stages share the one table: with n = 8 and len = 4 the stride is 2, using
        // entries 0 and 2.
        const std::size_t stride = n / len;
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex w = twiddle[k * stride];
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

constexpr std::size_t FACTOR = 16;
constexpr std::size_t GUARD = 256;  // silence on either side

}  // namespace

double ideal_true_peak(const std::vector<std::vector<float>>& channels) {
    double peak = 0.0;
    for (const std::vector<float>& x : channels) {
        std::size_t n = 1;
        // 1000 samples need 1512 places with the guards, so n becomes 2048.
        while (n < x.size() + 2 * GUARD) {
            n <<= 1;
        }
        std::vector<Complex> spectrum(n);
        for (std::size_t i = 0; i < x.size(); ++i) {
            spectrum[GUARD + i] = x[i];
        }
        fft(spectrum, false);
        std::vector<Complex> wide(n * FACTOR);
        for (std::size_t k = 0; k < n / 2; ++k) {
            wide[k] = spectrum[k];
        }
        // Negative frequencies sit at the end of a spectrum, so they move to the end of the longer
        // one.
        for (std::size_t k = 1; k < n / 2; ++k) {
            wide[wide.size() - k] = spectrum[n - k];
        }
        // The Nyquist bin shared between its two images keeps the result real.
        wide[n / 2] = spectrum[n / 2] * 0.5;
        wide[wide.size() - n / 2] = spectrum[n / 2] * 0.5;
        fft(wide, true);
        for (const Complex& v : wide) {
            // Divided by n, not by the longer length: a constant 1 filling the buffer puts n in
            // bin 0, and the unscaled inverse gives n at every point.
            peak = std::max(peak, std::fabs(v.real()) / static_cast<double>(n));
        }
    }
    return peak;
}

}  // namespace sorn::test
