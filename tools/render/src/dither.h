#pragma once
// The last step before the samples become integers: dither and rounding to
// the output's word length.
//
// TPDF dither adds, to each sample in units of the last bit (LSB), the sum of
// two independent uniform values in [-0.5, 0.5): triangular, -1 to +1 LSB,
// which makes the rounding error's mean and power independent of the signal
// (no distortion, no noise modulation), at a total error of 0.5 LSB RMS
// instead of rounding's 0.29. `Shaped` feeds the rounding error back through
// the 5-tap E-weighted filter of Lipshitz, Vanderkooy and Wannamaker
// ("Minimally audible noise shaping", 1991; designed for 44.1 kHz): the same
// dither, its noise moved from the 2-6 kHz band where hearing is keenest to
// the top octave. For 16-bit output only. `None` rounds to the nearest step.
//
// Full scale is 2^(bits-1) steps: a sample x becomes round(x * 2^(bits-1)),
// clipped to the integers the word holds. (libsndfile's own conversion, as
// the writer called it, rounded down: an error of 0 to -1 step, 0.58 RMS,
// half a step low on average. Integer output no longer goes through it.)
// The dither comes from a seeded generator per channel, so the same input,
// options and seed give the same bits. Allocates only at construction; any
// thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample_stats.h"
#include "sorn/tools/audio_file.h"

namespace sorn::render {

enum class DitherMode : std::uint8_t { Tpdf, Shaped, None };

// "tpdf", "shaped", "none"; nullopt for anything else.
std::optional<DitherMode> parse_dither(std::string_view text);
std::string dither_name(DitherMode mode);

// The word length of an integer PCM encoding of 16 or 24 bits, which a float
// render must be reduced to; nullopt for floats, lossy codecs and the rest
// (which libsndfile converts).
std::optional<int> reduced_word_bits(tools::FileFormat format);

inline constexpr std::uint64_t DEFAULT_DITHER_SEED = 0x536f726eu;  // "Sorn"

class Quantiser {
public:
    Quantiser(int bits, DitherMode mode, std::uint64_t seed, std::size_t channels);

    // n interleaved frames of `in` into `out`, each an integer of `bits`
    // left-justified in 32 bits (as libsndfile's int writes take them).
    // Folds the encoded samples, as the file will hold them (q / 2^(bits-1)),
    // into `encoded`: their peak and how many exceed `limit`.
    void run(const float* in, std::size_t frames, std::int32_t* out, float limit,
             SampleStats& encoded) noexcept;

    [[nodiscard]] int bits() const noexcept { return bits_; }
    [[nodiscard]] DitherMode mode() const noexcept { return mode_; }

private:
    static constexpr std::size_t SHAPE_TAPS = 5;

    // Triangular in [-1, 1) LSB, from channel c's generator.
    double triangular(std::size_t c) noexcept;

    int bits_;
    DitherMode mode_;
    std::size_t channels_;
    double scale_;
    std::vector<std::uint64_t> state_;  // per channel
    std::vector<double> errors_;        // per channel, the last SHAPE_TAPS errors, newest first
};

}  // namespace sorn::render
