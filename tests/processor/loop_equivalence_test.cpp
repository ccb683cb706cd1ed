// The processor's settled loop is a specialisation of its general loop: the
// same input through either must give the same bits, the same state and the
// same meter frames, for every combination the settled loop specialises on.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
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
        // Both loops glide for some 13000 samples and land on the target.
        EXPECT_EQ(p.output_gain(), db_to_gain(-9.0)) << "the glide lands within the run";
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

// The settled loop folds a meter frame's samples out of order; where the order
// decides, between zeros of either sign, the frame must keep the first zero,
// as the general loop's fold in sample order does. Each fixture puts its
// zeros in the first meter frame after the fade-in.
struct ZeroCase {
    const char* name;
    std::size_t channels;
    std::size_t block;  // 100: the frame spans two blocks
    bool negative;      // the first zero met, which the input min must keep
    Channels (*make)();
};

void PrintTo(const ZeroCase& z, std::ostream* os) {
    *os << z.name;
}

constexpr std::size_t kFrame = 192;  // a meter frame at 48 kHz

Channels silence(std::size_t channels) {
    return Channels(channels, constant(0.0f, 4 * kFrame));
}

Channels plus_then_minus() {
    Channels x = silence(1);
    std::fill_n(x[0].begin() + 100, kFrame - 100, -0.0f);
    return x;
}

Channels minus_then_plus() {
    Channels x = silence(1);
    std::fill_n(x[0].begin(), 100, -0.0f);
    return x;
}

// A quiet one-signed signal (below the threshold, so the chain passes it):
// the minimum is the first of its zeros.
Channels one_signed_with_zeros() {
    Channels x;
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<float> v = to_float(sorn::test::music_mix(4 * kFrame, 48000.0, 3 + c, 0.3));
        for (float& s : v) {
            s = std::fabs(s) + 0.01f;
        }
        x.push_back(v);
    }
    x[1][40] = -0.0f;
    x[0][41] = 0.0f;
    x[0][90] = -0.0f;
    return x;
}

// Run by 42 frames, the first zero sits in a run's groups of four and a later
// one of the other sign in the run's last two frames, past them.
Channels zeros_in_and_after_the_groups() {
    Channels x = one_signed_with_zeros();
    x[1][40] = 0.5f;
    x[0][41] = 0.5f;
    x[0][90] = 0.5f;
    x[0][10] = -0.0f;
    x[1][41] = 0.0f;
    return x;
}

// A zero in the group of four frames that a peak sends through the exact
// stage: the one zero, so the extremes' zero must come from that group.
Channels zero_beside_a_peak() {
    Channels x = zeros_in_and_after_the_groups();
    x[0][10] = 0.5f;
    x[1][41] = 0.5f;
    x[0][60] = -0.0f;
    x[0][61] = 1.5f;
    return x;
}

Channels nan_before_zeros() {
    Channels x = silence(1);
    x[0][0] = std::numeric_limits<float>::quiet_NaN();
    x[0][1] = -0.0f;
    return x;
}

Channels left_plus_first() {
    Channels x = silence(2);
    x[1][0] = -0.0f;
    return x;
}

Channels left_minus_first() {
    Channels x = silence(2);
    x[0][0] = -0.0f;
    x[1][0] = -0.0f;
    return x;
}

class SettledMeterZeros : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(SettledMeterZeros, keep_the_first_zero_as_the_general_loop_does) {
    const ZeroCase& z = GetParam();
    const LoopCase c{.channels = z.channels, .output_glides = false, .editor_open = true};
    LoopRig settled(c, true);
    LoopRig general(c, false);
    const Channels quiet(z.channels, constant(0.0f, 25 * kFrame));  // past the fade-in
    settled.run(quiet, 480);
    general.run(quiet, 480);
    settled.frames.clear();
    general.frames.clear();

    const Channels x = z.make();
    const Channels a = settled.run(x, z.block);
    const Channels b = general.run(x, z.block);
    for (std::size_t ch = 0; ch < z.channels; ++ch) {
        for (std::size_t i = 0; i < a[ch].size(); ++i) {
            // Any NaN for a NaN: its payload follows the operand order.
            ASSERT_TRUE(std::bit_cast<std::uint32_t>(a[ch][i]) ==
                            std::bit_cast<std::uint32_t>(b[ch][i]) ||
                        (std::isnan(a[ch][i]) && std::isnan(b[ch][i])))
                << "channel " << ch << " sample " << i;
        }
    }
    ASSERT_EQ(settled.frames.size(), 4u);
    ASSERT_EQ(general.frames.size(), 4u);
    using Bits = std::array<std::uint32_t, 11>;
    for (std::size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(std::bit_cast<Bits>(settled.frames[f]), std::bit_cast<Bits>(general.frames[f]))
            << "meter frame " << f;
    }
    const MeterFrame& first = settled.frames[0];
    EXPECT_EQ(first.input_min, 0.0f);
    EXPECT_EQ(std::signbit(first.input_min), z.negative);
    EXPECT_EQ(std::signbit(first.output_min), z.negative) << "the chain passes the zeros";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SettledMeterZeros,
    ::testing::Values(ZeroCase{"plus_zero_then_minus_zero", 1, 512, false, plus_then_minus},
                      ZeroCase{"minus_zero_then_plus_zero", 1, 512, true, minus_then_plus},
                      ZeroCase{"across_two_blocks", 1, 100, false, plus_then_minus},
                      ZeroCase{"across_two_blocks_minus_first", 1, 100, true, minus_then_plus},
                      ZeroCase{"one_signed_signal", 2, 331, true, one_signed_with_zeros},
                      ZeroCase{"zeros_in_and_after_the_groups", 2, 42, true,
                               zeros_in_and_after_the_groups},
                      ZeroCase{"zero_beside_a_peak", 2, 512, true, zero_beside_a_peak},
                      ZeroCase{"nan_never_wins", 1, 512, true, nan_before_zeros},
                      ZeroCase{"left_before_right", 2, 512, false, left_plus_first},
                      ZeroCase{"left_minus_first", 2, 512, true, left_minus_first}),
    [](const auto& tp) { return std::string(tp.param.name); });

// The settled loop folds the samples of runs it knows to be finite in an
// order that a NaN would upset (the extremes, and the threshold test from
// them), and tells the other runs apart by a running sum. The fixtures put
// NaNs or infinities in the last channel, after earlier samples of the same
// lanes, in the even meter frames.
struct OddCase {
    const char* name;
    std::size_t channels;
    Channels (*make)(std::size_t channels);
};

void PrintTo(const OddCase& o, std::ostream* os) {
    *os << o.name;
}

constexpr std::size_t kOddFrames = 8;

// Loud material, so that some groups take the exact stage, with `odd` at a
// few places.
template <int Kind>
Channels loud_with(std::size_t channels) {
    const float odd = Kind == 0   ? std::numeric_limits<float>::quiet_NaN()
                      : Kind == 1 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
    Channels x;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        x.push_back(to_float(sorn::test::music_mix(kOddFrames * kFrame, 48000.0, 5 + ch, 2.5)));
    }
    for (std::size_t f = 0; f < kOddFrames; f += 2) {
        for (const std::size_t at : {61u, 62u, 63u, 64u, 130u}) {
            x[channels - 1][f * kFrame + at] = odd;
        }
    }
    return x;
}

// Quiet material (the gain at rest) with a peak over the threshold two
// frames before a NaN in the same lane of a group of four: a careless order
// of the group's extremes would lose the peak and let it through.
Channels nan_beside_a_peak(std::size_t channels) {
    Channels x;
    for (std::size_t ch = 0; ch < channels; ++ch) {
        x.push_back(to_float(sorn::test::music_mix(kOddFrames * kFrame, 48000.0, 5 + ch, 0.1)));
    }
    for (std::size_t f = 0; f < kOddFrames; f += 2) {
        x[0][f * kFrame + 40] = 3.0f;
        x[0][f * kFrame + 42] = std::numeric_limits<float>::quiet_NaN();
    }
    return x;
}

class SettledMeterOddSamples : public ::testing::TestWithParam<OddCase> {};

TEST_P(SettledMeterOddSamples, fold_the_other_samples_as_the_general_loop_does) {
    const OddCase& o = GetParam();
    const LoopCase c{.channels = o.channels, .output_glides = false, .editor_open = true};
    LoopRig settled(c, true);
    LoopRig general(c, false);
    const Channels quiet(o.channels, constant(0.0f, 25 * kFrame));  // past the fade-in
    settled.run(quiet, 480);
    general.run(quiet, 480);
    settled.frames.clear();
    general.frames.clear();

    const Channels x = o.make(o.channels);
    const Channels a = settled.run(x, 512);
    const Channels b = general.run(x, 512);
    for (std::size_t ch = 0; ch < o.channels; ++ch) {
        for (std::size_t i = 0; i < a[ch].size(); ++i) {
            ASSERT_TRUE(std::bit_cast<std::uint32_t>(a[ch][i]) ==
                            std::bit_cast<std::uint32_t>(b[ch][i]) ||
                        (std::isnan(a[ch][i]) && std::isnan(b[ch][i])))
                << "channel " << ch << " sample " << i;
        }
    }
    ASSERT_EQ(settled.frames.size(), kOddFrames);
    ASSERT_EQ(general.frames.size(), kOddFrames);
    using Bits = std::array<std::uint32_t, 11>;
    for (std::size_t f = 0; f < kOddFrames; ++f) {
        EXPECT_EQ(std::bit_cast<Bits>(settled.frames[f]), std::bit_cast<Bits>(general.frames[f]))
            << "meter frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SettledMeterOddSamples,
                         ::testing::Values(OddCase{"stereo_nan", 2, loud_with<0>},
                                           OddCase{"stereo_infinity", 2, loud_with<1>},
                                           OddCase{"stereo_nan_beside_a_peak", 2,
                                                   nan_beside_a_peak},
                                           OddCase{"mono_nan", 1, loud_with<0>},
                                           OddCase{"mono_minus_infinity", 1, loud_with<2>}),
                         [](const auto& tp) { return std::string(tp.param.name); });

}  // namespace
}  // namespace sorn::plugin::test
