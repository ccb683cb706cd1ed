#pragma once
// One 4 ms summary of the chain's per-sample values, for the editor's meters
// and scope. Plain value, copied freely; lives only in memory.

#include <limits>

namespace sorn::plugin {

struct MeterFrame {
    static constexpr float kLargest = std::numeric_limits<float>::max();

    float input_min = kLargest;  // driven input, all channels
    float input_max = -kLargest;
    float stage_peak = 0.0f;      // largest |x| entering the final stage
    float output_min = kLargest;  // chain output, before output gain, Listen, bypass
    float output_max = -kLargest;
    float gain_min = 1.0f;   // envelope gain (1 while the envelope is off)
    float level_max = 0.0f;  // envelope limiter's detected level
    float low_max = 0.0f;    // per-band detector's band envelopes
    float mid_max = 0.0f;
    float high_max = 0.0f;
    float output_gain = 1.0f;  // smoothed output gain (linear) at the last sample

    friend bool operator==(const MeterFrame&, const MeterFrame&) = default;
};

static_assert(sizeof(MeterFrame) == 11 * sizeof(float));

}  // namespace sorn::plugin
