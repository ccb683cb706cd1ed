#pragma once
// A processor with its parameter set, driven the way a host drives it: planar
// 32-bit blocks processed in place.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

namespace sorn::plugin::test {

using Channels = std::vector<std::vector<float>>;

inline constexpr framework::AudioLayout kStereoLayout{"Stereo", 2, 2, "Input", "Output"};
inline constexpr framework::AudioLayout kMonoLayout{"Mono", 1, 1, "Input", "Output"};

struct ProcessorRig {
    std::shared_ptr<ParameterSet> params = std::make_shared<ParameterSet>();
    Processor processor{params};

    bool initialize(float fs = 48000.0f, const framework::AudioLayout& layout = kStereoLayout) {
        return processor.initialize(layout, {fs, 1, 4096});
    }

    // Processes `audio` in place in blocks of `block` frames (the last may be
    // shorter) and returns it.
    Channels run(Channels audio, std::size_t block) {
        const std::size_t frames = audio.empty() ? 0 : audio[0].size();
        std::vector<float*> pointers(audio.size());
        for (std::size_t start = 0; start < frames; start += block) {
            for (std::size_t c = 0; c < audio.size(); ++c) {
                pointers[c] = audio[c].data() + start;
            }
            framework::AudioBuffer buffer{pointers.data(), pointers.size(),
                                          std::min(block, frames - start)};
            processor.process(buffer);
        }
        return audio;
    }
};

inline std::vector<float> to_float(const std::vector<double>& x) {
    return {x.begin(), x.end()};
}

inline std::vector<float> constant(float value, std::size_t frames) {
    return std::vector<float>(frames, value);
}

}  // namespace sorn::plugin::test
