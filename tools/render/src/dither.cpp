#include "dither.h"

#include <sndfile.h>
#include <algorithm>
#include <cmath>

namespace sorn::render {

namespace {

// E-weighted error feedback: the rounding error e[n - 1 - k] enters the next
// sample with weight H[k], so the noise reaches the output through
// 1 - sum H[k] z^-(k+1).
constexpr double SHAPE[5] = {2.033, -2.165, 1.959, -1.590, 0.6149};

// Round to nearest, ties to even, for |v| < 2^51: adding 1.5 * 2^52 leaves no
// bits below the units, as the default rounding mode rounds. Exact, and no
// library call on the x86-64 baseline, which has no rounding instruction.
double round_to_step(double v) noexcept {
    constexpr double SHIFT = 6755399441055744.0;
    return (v + SHIFT) - SHIFT;
}

std::uint64_t splitmix64(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::optional<DitherMode> parse_dither(std::string_view text) {
    if (text == "tpdf") {
        return DitherMode::Tpdf;
    }
    if (text == "shaped") {
        return DitherMode::Shaped;
    }
    if (text == "none") {
        return DitherMode::None;
    }
    return std::nullopt;
}

std::string dither_name(DitherMode mode) {
    switch (mode) {
        case DitherMode::Tpdf: return "tpdf";
        case DitherMode::Shaped: return "shaped";
        case DitherMode::None: return "none";
    }
    return "none";
}

std::optional<int> reduced_word_bits(tools::FileFormat format) {
    switch (format.code & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        default: return std::nullopt;
    }
}

Quantiser::Quantiser(int bits, DitherMode mode, std::uint64_t seed, std::size_t channels)
    : bits_(bits),
      mode_(mode),
      channels_(channels),
      scale_(std::ldexp(1.0, bits - 1)),
      state_(channels),
      errors_(channels * SHAPE_TAPS, 0.0) {
    for (std::size_t c = 0; c < channels; ++c) {
        state_[c] = seed ^ (0x9E3779B97F4A7C15ull * (c + 1));
    }
}

double Quantiser::triangular(std::size_t c) noexcept {
    // Two independent uniform values of 32 bits each from one draw.
    const std::uint64_t r = splitmix64(state_[c]);
    return static_cast<double>(r >> 32) * 0x1p-32 + static_cast<double>(r & 0xffffffffu) * 0x1p-32 -
           1.0;
}

void Quantiser::run(const float* in, std::size_t frames, std::int32_t* out, float limit,
                    SampleStats& encoded) noexcept {
    const double top = scale_ - 1.0;
    const double bottom = -scale_;
    const int shift = 32 - bits_;
    const double over = static_cast<double>(limit) * scale_;
    double peak = static_cast<double>(encoded.peak) * scale_;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels_; ++c) {
            const float x = in[i * channels_ + c];
            // A NaN or infinity is written as libsndfile would clip it.
            double v = std::isfinite(x) ? static_cast<double>(x) * scale_
                       : std::isnan(x)  ? 0.0
                       : x > 0.0f       ? top
                                        : bottom;
            double* e = errors_.data() + c * SHAPE_TAPS;
            if (mode_ == DitherMode::Shaped) {
                double feedback = 0.0;
                for (std::size_t k = 0; k < SHAPE_TAPS; ++k) {
                    feedback += SHAPE[k] * e[k];
                }
                v -= feedback;
            }
            const double dither = mode_ == DitherMode::None ? 0.0 : triangular(c);
            const double rounded = round_to_step(v + dither);
            if (mode_ == DitherMode::Shaped) {
                // The error before clipping: bounded by 1.5 LSB, so the
                // feedback stays stable even on a clipped signal.
                std::copy_backward(e, e + SHAPE_TAPS - 1, e + SHAPE_TAPS);
                e[0] = rounded - v;
            }
            const double q = std::clamp(rounded, bottom, top);
            const double mag = std::fabs(q);
            peak = std::max(peak, mag);
            encoded.over += mag > over ? 1u : 0u;
            out[i * channels_ + c] = static_cast<std::int32_t>(q) * (1 << shift);
        }
    }
    encoded.peak = static_cast<float>(peak / scale_);
}

}  // namespace sorn::render
