/*
 * Prepares the host's buffers for a processor that works in place: it counts the leading usable
 * outputs, then gives each its input or silence.
 */
#include "sorn/framework/core/host_block.h"

#include <algorithm>
#include <cstring>

namespace sorn::framework {

std::size_t prepare_host_block(const HostChannels& channels, std::size_t frames,
                               NullOutputChannel null_output, std::size_t max_channels) noexcept {
    if (channels.outputs == nullptr) {
        return 0;
    }
    const std::size_t offered = std::min(channels.output_count, max_channels);
    std::size_t usable = 0;
    // Counting stops at the first null: outputs a, null, b give 1, or 0 when a null drops the
    // block.
    while (usable < offered && channels.outputs[usable] != nullptr) {
        ++usable;
    }
    if (usable < offered && null_output == NullOutputChannel::DropsTheBlock) {
        return 0;
    }
    // An empty block still reports its channels but touches no samples.
    if (frames == 0) {
        return usable;
    }
    const std::size_t inputs = channels.inputs != nullptr ? channels.input_count : 0;
    const std::size_t bytes = frames * sizeof(float);
    for (std::size_t c = 0; c < usable; ++c) {
        float* out = channels.outputs[c];
        const float* in = c < inputs ? channels.inputs[c] : nullptr;
        if (in == nullptr) {
            std::memset(out, 0, bytes);
        } else if (in != out) {
            // Overlapping buffers are allowed by memmove, unlike memcpy.
            std::memmove(out, in, bytes);
        }
    }
    return usable;
}

}  // namespace sorn::framework
