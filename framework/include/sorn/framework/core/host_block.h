#pragma once
// The audio half of one host process call, the same for every format: the
// main output's usable channels are counted, the main input is copied onto
// them (the processor works in place on the output) and the channels the
// input lacks are zeroed. Audio thread: no allocation, no lock, no wait.
//
// Events stay with each wrapper, ordered as its format orders them:
//   CLAP  every event of the call applies before the audio; the block is then
//         processed whole, so each value holds from the block's first sample.
//   VST3  changes at offset 0 apply before the audio; the block is processed
//         in pieces that end at each later change point, whose changes apply
//         between the pieces; the rest apply after the last piece.

#include <cstddef>
#include <cstdint>

namespace sorn::framework {

// What a null channel pointer in the host's output means.
enum class NullOutputChannel : std::uint8_t {
    DropsTheBlock,    // CLAP: the output is unusable; no channel is processed
    EndsTheChannels,  // VST3: the channels before it are processed
};

struct HostChannels {
    const float* const* inputs = nullptr;  // null: no input bus
    std::size_t input_count = 0;
    float* const* outputs = nullptr;  // null: no output bus
    std::size_t output_count = 0;
};

// Counts the usable output channels (at most max_channels) and, when frames
// is not 0, fills each of them with its input channel, or zeros where the
// input has none. In-place channels are left as they are.
std::size_t prepare_host_block(const HostChannels& channels, std::size_t frames,
                               NullOutputChannel null_output, std::size_t max_channels) noexcept;

}  // namespace sorn::framework
