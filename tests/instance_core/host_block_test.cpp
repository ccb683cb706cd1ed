// The audio half of a host call both wrappers share: which output channels
// count, and what they hold before the processor runs in place.

#include "sorn/framework/core/host_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace sorn::framework {
namespace {

constexpr std::size_t kFrames = 4;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The pointer arrays are filled from the vectors above them, so the declaration order matters, and
// a copied Buses would still point into the original. The 9s mark samples nobody has written.
struct Buses {
    std::vector<std::vector<float>> in{{1, 2, 3, 4}, {5, 6, 7, 8}};
    std::vector<std::vector<float>> out{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    std::array<const float*, 2> in_ptrs{in[0].data(), in[1].data()};
    std::array<float*, 3> out_ptrs{out[0].data(), out[1].data(), out[2].data()};
};

const std::vector<float> kSilence(kFrames, 0.0f);
const std::vector<float> kUntouched(kFrames, 9.0f);

TEST(HostBlock, copies_the_input_and_zeroes_the_channels_it_lacks) {
    Buses b;
    const HostChannels host{b.in_ptrs.data(), 2, b.out_ptrs.data(), 3};
    // With no null channel the policy must make no difference.
    for (NullOutputChannel policy :
         {NullOutputChannel::DropsTheBlock, NullOutputChannel::EndsTheChannels}) {
        EXPECT_EQ(prepare_host_block(host, kFrames, policy, kNoLimit), 3u);
        EXPECT_EQ(b.out[0], b.in[0]);
        EXPECT_EQ(b.out[1], b.in[1]);
        EXPECT_EQ(b.out[2], kSilence);
    }
}

TEST(HostBlock, in_place_channels_and_a_missing_input_bus) {
    Buses b;
    // In place: the host's input slices are the output slices.
    std::array<const float*, 2> same{b.out[0].data(), b.out[1].data()};
    const HostChannels in_place{same.data(), 2, b.out_ptrs.data(), 2};
    EXPECT_EQ(prepare_host_block(in_place, kFrames, NullOutputChannel::EndsTheChannels, kNoLimit),
              2u);
    // Input and output are the same memory here, so the samples must survive: clearing before
    // copying would lose them.
    EXPECT_EQ(b.out[0], kUntouched);
    EXPECT_EQ(b.out[1], kUntouched);

    // The host claims two input channels but gives no array, so the count cannot be relied on and
    // the outputs become silence.
    const HostChannels no_input{nullptr, 2, b.out_ptrs.data(), 2};
    EXPECT_EQ(prepare_host_block(no_input, kFrames, NullOutputChannel::DropsTheBlock, kNoLimit),
              2u);
    EXPECT_EQ(b.out[0], kSilence);
    EXPECT_EQ(b.out[1], kSilence);
    // The third buffer lies beyond the host's count of two.
    EXPECT_EQ(b.out[2], kUntouched);
}

TEST(HostBlock, a_null_output_channel_follows_the_format_policy) {
    Buses b;
    b.out_ptrs[1] = nullptr;
    const HostChannels host{b.in_ptrs.data(), 2, b.out_ptrs.data(), 3};
    // The dropping policy goes first because it must write nothing; the next call fills channel 0,
    // after which that could no longer be checked.
    EXPECT_EQ(prepare_host_block(host, kFrames, NullOutputChannel::DropsTheBlock, kNoLimit), 0u);
    EXPECT_EQ(b.out[0], kUntouched);
    // Counting stops at the null in slot 1, so only channel 0 is prepared, and channel 2 stays
    // untouched although its pointer is valid.
    EXPECT_EQ(prepare_host_block(host, kFrames, NullOutputChannel::EndsTheChannels, kNoLimit), 1u);
    EXPECT_EQ(b.out[0], b.in[0]);
    EXPECT_EQ(b.out[2], kUntouched);
}

TEST(HostBlock, counts_without_writing_for_zero_frames_and_stops_at_the_limit) {
    Buses b;
    const HostChannels host{b.in_ptrs.data(), 2, b.out_ptrs.data(), 3};
    // Zero frames still report all three channels, so the count does not depend on there being
    // samples.
    EXPECT_EQ(prepare_host_block(host, 0, NullOutputChannel::EndsTheChannels, kNoLimit), 3u);
    EXPECT_EQ(b.out[2], kUntouched);
    // A limit of 2 cuts the three channels short, and the one past it is not even zeroed.
    EXPECT_EQ(prepare_host_block(host, kFrames, NullOutputChannel::EndsTheChannels, 2), 2u);
    EXPECT_EQ(b.out[1], b.in[1]);
    EXPECT_EQ(b.out[2], kUntouched);
    // A null output array gives no channels, whatever count comes with it.
    const HostChannels no_output{b.in_ptrs.data(), 2, nullptr, 3};
    EXPECT_EQ(prepare_host_block(no_output, kFrames, NullOutputChannel::EndsTheChannels, kNoLimit),
              0u);
}

}  // namespace
}  // namespace sorn::framework
