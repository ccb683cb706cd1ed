#pragma once
// Small test signals for the host driver.

#include <cmath>
#include <cstddef>

#include "plugin_host.h"

namespace sorn::test::vst3 {

// A sine on every channel (channel c shifted by c radians).
inline Planar sine(std::size_t channels, std::size_t frames, double amplitude,
                   double cycles_per_sample = 0.01, std::size_t start = 0) {
    Planar audio(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            audio[c][i] =
                static_cast<float>(amplitude * std::sin(6.283185307179586 * cycles_per_sample *
                                                            static_cast<double>(start + i) +
                                                        static_cast<double>(c)));
        }
    }
    return audio;
}

}  // namespace sorn::test::vst3
