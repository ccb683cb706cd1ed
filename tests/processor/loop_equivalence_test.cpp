// The processor's settled loop is a specialisation of its general loop: the
// same input through either must give the same bits, the same state and the
// same meter frames, for every combination the settled loop specialises on.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "processor_rig.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "support/signals.h"

namespace sorn::plugin::test {
namespace {

struct LoopCase {
    std::size_t channels;
    bool output_glides;
    bool editor_open;
};

std::string describe(const LoopCase& c) {
    return std::string(c.channels == 2 ? "stereo" : "mono") +
           (c.output_glides ? "_gliding" : "_steady") +
           (c.editor_open ? "_editor_open" : "_editor_closed");
}

std::string case_name(const ::testing::TestParamInfo<LoopCase>& info) {
    return describe(info.param);
}

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << describe(c);
}

// One rig per loop, set up alike.
struct LoopRig {
    ProcessorRig rig;
    std::vector<MeterFrame> frames;

    LoopRig(const LoopCase& c, bool settled) {
        rig.processor.use_settled_loop(settled);
        rig.params->asymmetry.set_plain(30.0f);  // the offset followers move too
        rig.params->editor_size()->set_open(c.editor_open);
        EXPECT_TRUE(rig.initialize(48000.0f, c.channels == 2 ? kStereoLayout : kMonoLayout));
    }

    Channels run(const Channels& audio, std::size_t block) {
        Channels out = rig.run(audio, block);
        FrameHistory history;
        EXPECT_TRUE(rig.processor.exchange()->drain_into(history));
        for (std::size_t i = 0; i < history.size(); ++i) {
            frames.push_back(history[i]);
        }
        return out;
    }
};

class ProcessorLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ProcessorLoops, settled_and_general_loops_agree_in_bits_state_and_meters) {
    const LoopCase& c = GetParam();
    LoopRig settled(c, true);
    LoopRig general(c, false);

    // Past the fade-in, which always takes the general loop.
    const Channels quiet(c.channels, constant(0.0f, 4800));
    settled.run(quiet, 480);
    general.run(quiet, 480);
    if (c.output_glides) {
        settled.rig.params->output.set_plain(-9.0f);
        general.rig.params->output.set_plain(-9.0f);
    }

    Channels loud;
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
        loud.push_back(to_float(sorn::test::music_mix(96000, 48000.0, 7 + ch, 2.5)));
    }
    // Odd blocks, so that meter frames straddle block boundaries.
    for (std::size_t start = 0; start < loud[0].size(); start += 4999) {
        Channels piece;
        for (const auto& channel : loud) {
            const std::size_t end = std::min(channel.size(), start + 4999);
            piece.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(start),
                               channel.begin() + static_cast<std::ptrdiff_t>(end));
        }
        const Channels a = settled.run(piece, 331);
        const Channels b = general.run(piece, 331);
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            for (std::size_t i = 0; i < a[ch].size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[ch][i]),
                          std::bit_cast<std::uint32_t>(b[ch][i]))
                    << "channel " << ch << " sample " << start + i;
            }
        }
    }

    const Processor& p = settled.rig.processor;
    const Processor& q = general.rig.processor;
    EXPECT_EQ(p.output_gain(), q.output_gain());
    EXPECT_EQ(p.bypass_mix(), q.bypass_mix());
    EXPECT_EQ(p.ramp_position(), q.ramp_position());
    EXPECT_EQ(p.meters().counter(), q.meters().counter());
    EXPECT_EQ(p.meters().accumulating(), q.meters().accumulating());
    ASSERT_NE(p.chain(), nullptr);
    ASSERT_NE(q.chain(), nullptr);
    EXPECT_EQ(p.chain()->envelope().gain(), q.chain()->envelope().gain());
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
        EXPECT_EQ(p.chain()->offset(ch).q, q.chain()->offset(ch).q);
    }
    EXPECT_LT(p.chain()->envelope().gain(), 1.0) << "the input must be loud enough to limit";
    if (c.output_glides) {
        EXPECT_NE(p.output_gain(), db_to_gain(-9.0)) << "still gliding at the end";
    }

    EXPECT_EQ(settled.frames.size(), general.frames.size());
    EXPECT_EQ(settled.frames, general.frames);
    EXPECT_EQ(settled.frames.empty(), !c.editor_open);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelsGlideEditor, ProcessorLoops,
    ::testing::Values(LoopCase{.channels = 1, .output_glides = false, .editor_open = false},
                      LoopCase{.channels = 1, .output_glides = false, .editor_open = true},
                      LoopCase{.channels = 1, .output_glides = true, .editor_open = false},
                      LoopCase{.channels = 1, .output_glides = true, .editor_open = true},
                      LoopCase{.channels = 2, .output_glides = false, .editor_open = false},
                      LoopCase{.channels = 2, .output_glides = false, .editor_open = true},
                      LoopCase{.channels = 2, .output_glides = true, .editor_open = false},
                      LoopCase{.channels = 2, .output_glides = true, .editor_open = true}),
    case_name);

}  // namespace
}  // namespace sorn::plugin::test
