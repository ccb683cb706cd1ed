#pragma once
// What the report counts sample by sample: peaks, samples over the ceiling,
// NaN and infinite samples, and the samples the limiter changed. Nothing
// allocates; any thread.

#include <cstddef>
#include <cstdint>

#include "engine.h"

namespace sorn::render {

struct SampleStats {
    float peak = 0.0f;  // largest |x| of the finite samples
    std::uint64_t over = 0;
    std::uint64_t nonfinite = 0;
};

// Folds n samples (any layout: the counts are over all channels) into
// `stats`: the peak, how many |x| exceed `limit`, and how many are NaN or
// infinite. Neither a NaN nor an infinity raises the peak; an infinity counts
// as over, a NaN does not (its comparisons are false); both count as
// non-finite.
void measure(const float* x, std::size_t n, float limit, SampleStats& stats);

// One channel's output samples that are not the input times the gains of a
// settled processor whose chain left them alone. `in` is interleaved with
// `stride` channels.
std::uint64_t count_limited(const float* in, std::size_t stride, const float* out, std::size_t n,
                            const PassGains& pass);

}  // namespace sorn::render
