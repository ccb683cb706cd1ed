// The block forms of the per-band detector against its single steps, bit for
// bit: the band sums, the gains, the chain's output and the state they leave,
// with each instruction set the processor has.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "dsp_helpers.h"
#include "sorn/dsp/band_detector.h"
#include "sorn/dsp/envelope_limiter.h"
#include "sorn/dsp/limiter_chain.h"
#include "support/seeded.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::bits;

// Sse2 is in the list without a check; Avx joins only where the processor has it, since running
// its code elsewhere would stop the test with an illegal instruction.
std::vector<VectorIsa> isas() {
    std::vector<VectorIsa> out{VectorIsa::Sse2};
    if (HilbertPair::avx_supported()) {
        out.push_back(VectorIsa::Avx);
    }
    return out;
}

const char* name(VectorIsa isa) {
    return isa == VectorIsa::Avx ? "AVX" : "SSE2";
}

// Music, noise, tones and long digital silences (so that tails snap and the
// detector comes to rest in mid-block), a −300 dB tail; with `odd`, NaN,
// infinite samples and samples so loud that the bands overflow.
std::vector<double> material(test::Seeded& r, std::size_t frames, double fs, bool odd) {
    std::vector<double> out;
    // Segments of 20 to 4019 samples are joined until there are enough, and the last is cut by
    // resize. Their lengths come from the same generator as their kinds, so a seed fixes the whole
    // signal.
    while (out.size() < frames) {
        const std::size_t len = 20 + r.below(4000);
        std::vector<double> seg;
        switch (r.below(5)) {
            case 0: seg = test::music_mix(len, fs, r.next(), 1.5 * r.unit()); break;
            case 1: seg = test::noise(len, r.next(), r.unit()); break;
            case 2: seg = test::sine(30.0 + 6000.0 * r.unit(), fs, r.unit(), len); break;
            // An amplitude of 1e-15 makes the −300 dB tail: 20 * log10(1e-15) = -300.
            case 3: seg = test::noise(len, r.next(), 1e-15); break;
            // Silence comes with either sign of zero. The two compare equal but differ in their
            // sign bit, which a bit-for-bit test sees.
            default: seg.assign(len, r.below(2) == 0 ? 0.0 : -0.0); break;
        }
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.resize(frames);
    if (odd) {
        // 1e300 is finite but its square is not, as doubles end near 1.8e308. 1e-320 lies below
        // the smallest normal double, about 2.2e-308, and so is stored as a subnormal.
        const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e-320};
        for (int i = 0; i < 12; ++i) {
            const std::size_t at = r.below(frames);
            // Two draws in three give a run of 1 or 2 samples, the third one of 1 to 80. min()
            // stops a run at the end of the signal, and runs may overlap.
            const std::size_t run = 1 + r.below(r.below(3) == 0 ? 80 : 2);
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(std::min(frames, at + run)),
                      r.pick(values));
        }
    }
    return out;
}

BandDetector detector(double fs) {
    BandDetector d(fs);
    // The release values come from an EnvelopeLimiter built at the same rate, so the bare detector
    // runs with the ones the limiter derives from its settings, and no second copy of the formula
    // is needed here.
    d.set_release(
        EnvelopeLimiter(fs, 1, EnvelopeSettings{0.003, 0.15, 0.03, 2.0, Detector::PerBand})
            .band_release());
    return d;
}

// The same value, or both NaN.
bool same(double a, double b) {
    // Comparing bits tells 0.0 from -0.0, which == does not. NaN needs its own clause because its
    // sign and payload may differ with the instructions that produced it.
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

// Two detectors in the same state step alike from here on.
void expect_same_state(BandDetector a, BandDetector b, const std::string& where) {
    // Both detectors were passed by value, so the probe steps copies and the caller can compare
    // the same detector again. at_rest is asked first, before the noise wakes them.
    EXPECT_EQ(a.at_rest(), b.at_rest()) << where;
    const std::vector<double> probe = test::noise(300, 7, 0.5);
    for (std::size_t n = 0; n < probe.size(); ++n) {
        const BandLevels la = a.step(probe[n]);
        const BandLevels lb = b.step(probe[n]);
        ASSERT_TRUE(same(la.low, lb.low) && same(la.mid, lb.mid) && same(la.high, lb.high))
            << where << ", probe sample " << n;
    }
}

struct BlockCase {
    double fs;
    std::size_t channels;
    bool odd;
    friend std::ostream& operator<<(std::ostream& os, const BlockCase& c) {
        return os << c.fs << " Hz, " << c.channels << " channels" << (c.odd ? ", odd values" : "");
    }
};

class BandBlocks : public ::testing::TestWithParam<BlockCase> {};

// The sums alone, and with each sample's band envelopes (the meters' form).
TEST_P(BandBlocks, block_sums_and_levels_are_those_of_single_steps) {
    const auto [fs, channels, odd] = GetParam();
    for (const VectorIsa isa : isas()) {
        // Seeded inside the loop, so each instruction set gets the same signal and the same block
        // lengths. The seed comes from the case: 48000 Hz and 2 channels with odd values give
        // 480000 + 2 + 5 = 480007.
        test::Seeded r(static_cast<std::uint64_t>(fs) * 10 + channels + (odd ? 5 : 0));
        const std::size_t frames = 60000;
        std::vector<double> x(frames * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<double> m = material(r, frames, fs, odd);
            for (std::size_t n = 0; n < frames; ++n) {
                // Frames are interleaved: with 2 channels, sample 3 of channel 1 is at 3 * 2 + 1 =
                // 7.
                x[n * channels + c] = m[n];
            }
        }
        // Three pairs start equal and hear the same input: one goes by single steps, one by block
        // sums, one by sums with levels. A mono case uses only the first of each pair.
        BandDetector single[2] = {detector(fs), detector(fs)};
        BandDetector block[2] = {detector(fs), detector(fs)};
        BandDetector banded[2] = {detector(fs), detector(fs)};
        std::vector<double> sums(x.size());
        std::vector<double> banded_sums(x.size());
        std::vector<BandLevels> banded_levels(x.size());
        for (std::size_t at = 0; at < frames;) {
            // About a quarter of the blocks are 0 to 7 frames long, the rest 0 to 399, so that
            // very short and uneven lengths occur as well as long ones. A length of 0 is allowed
            // and must leave the state alone; the loop then draws again.
            const std::size_t n =
                std::min(frames - at, r.below(4) == 0 ? r.below(8) : r.below(400));
            const std::size_t i = channels * at;
            if (channels == 2) {
                BandDetector::step_pair_sums(block[0], block[1], &x[i], n, &sums[i], isa);
                BandDetector::step_pair_levels(banded[0], banded[1], &x[i], n, &banded_sums[i],
                                               &banded_levels[i], isa);
            } else {
                block[0].step_sums(&x[i], n, &sums[i], isa);
                banded[0].step_levels(&x[i], n, &banded_sums[i], &banded_levels[i], isa);
            }
            at += n;
        }
        for (std::size_t n = 0; n < frames; ++n) {
            BandLevels levels[2];
            if (channels == 2) {
                BandDetector::step_pair(single[0], single[1], x[2 * n], x[2 * n + 1], levels[0],
                                        levels[1]);
            } else {
                levels[0] = single[0].step(x[n]);
            }
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = n * channels + c;
                // The bands are added in this order, low then mid then high, because
                // floating-point addition is not associative: another order may change the last
                // bit, and the block sums must match exactly.
                const double want = levels[c].low + levels[c].mid + levels[c].high;
                ASSERT_TRUE(same(sums[i], want) && same(banded_sums[i], want))
                    << name(isa) << ", frame " << n << ", channel " << c << ": " << sums[i] << ", "
                    << banded_sums[i] << " != " << want;
                const BandLevels& got = banded_levels[i];
                ASSERT_TRUE(same(got.low, levels[c].low) && same(got.mid, levels[c].mid) &&
                            same(got.high, levels[c].high))
                    << name(isa) << ", frame " << n << ", channel " << c << ": bands " << got.low
                    << " " << got.mid << " " << got.high << " != " << levels[c].low << " "
                    << levels[c].mid << " " << levels[c].high;
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            const std::string where = std::string(name(isa)) + " channel " + std::to_string(c);
            // Equal outputs so far do not prove equal state, as a difference may show only later,
            // so the detectors are also run on past the last block.
            expect_same_state(block[c], single[c], where);
            expect_same_state(banded[c], single[c], where + ", with levels");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesChannelsInput, BandBlocks,
    ::testing::Values(BlockCase{44100.0, 2, false}, BlockCase{48000.0, 2, true},
                      BlockCase{96000.0, 1, false}, BlockCase{22050.0, 1, true},
                      BlockCase{192000.0, 2, false}, BlockCase{32000.0, 2, true}),
    [](const ::testing::TestParamInfo<BlockCase>& tp) {
        // Test names may hold only letters, digits and underscores, so the rate is printed as a
        // whole number: 48000.0 with 2 channels and odd values becomes 48000Hz_2ch_odd.
        return std::to_string(static_cast<int>(tp.param.fs)) + "Hz_" +
               std::to_string(tp.param.channels) + "ch" + (tp.param.odd ? "_odd" : "");
    });

// Run explicitly with both instruction sets: the same bits either way.
TEST(BandBlocks, avx_and_sse2_give_the_same_bits) {
    if (!HilbertPair::avx_supported()) {
        GTEST_SKIP() << "no AVX here";
    }
    for (const std::size_t channels : {1, 2}) {
        test::Seeded r(20261221 + channels);
        const std::size_t frames = 48000;
        std::vector<double> x(frames * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<double> m = test::music_mix(frames, 48000.0, r.next(), 1.2);
            for (std::size_t n = 0; n < frames; ++n) {
                x[n * channels + c] = m[n];
            }
        }
        std::vector<double> sums[2];
        // The first index is the instruction set, 0 for SSE2 and 1 for AVX, the second the
        // channel.
        BandDetector d[2][2] = {{detector(48000.0), detector(48000.0)},
                                {detector(48000.0), detector(48000.0)}};
        for (const VectorIsa isa : {VectorIsa::Sse2, VectorIsa::Avx}) {
            const std::size_t i = isa == VectorIsa::Avx ? 1 : 0;
            sums[i].resize(x.size());
            if (channels == 2) {
                BandDetector::step_pair_sums(d[i][0], d[i][1], x.data(), frames, sums[i].data(),
                                             isa);
            } else {
                d[i][0].step_sums(x.data(), frames, sums[i].data(), isa);
            }
        }
        for (std::size_t n = 0; n < x.size(); ++n) {
            ASSERT_EQ(bits(sums[0][n]), bits(sums[1][n])) << channels << " channels, value " << n;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            expect_same_state(d[0][c], d[1][c], std::to_string(channels) + " channels");
        }
    }
    // The single stereo step has its AVX-encoded form too.
    test::Seeded r(20261223);
    const std::vector<double> x = test::interleave(test::music_mix(48000, 48000.0, r.next(), 1.2),
                                                   test::music_mix(48000, 48000.0, r.next(), 1.2));
    BandDetector d[2][2] = {{detector(48000.0), detector(48000.0)},
                            {detector(48000.0), detector(48000.0)}};
    for (std::size_t n = 0; n < x.size(); n += 2) {
        BandLevels sse2[2];
        BandLevels avx[2];
        BandDetector::step_pair(d[0][0], d[0][1], x[n], x[n + 1], sse2[0], sse2[1],
                                VectorIsa::Sse2);
        BandDetector::step_pair(d[1][0], d[1][1], x[n], x[n + 1], avx[0], avx[1], VectorIsa::Avx);
        for (std::size_t c = 0; c < 2; ++c) {
            ASSERT_EQ(bits(sse2[c].low), bits(avx[c].low)) << "frame " << n / 2;
            ASSERT_EQ(bits(sse2[c].mid), bits(avx[c].mid)) << "frame " << n / 2;
            ASSERT_EQ(bits(sse2[c].high), bits(avx[c].high)) << "frame " << n / 2;
        }
    }
}

// Interleaved material with odd values, drawn for each channel in turn from one generator so that
// the channels differ. The rate is fixed at 48000 Hz, which the limiters and chains fed with it
// are also built for.
std::vector<double> frames_of(test::Seeded& r, std::size_t frames, std::size_t channels) {
    std::vector<double> x(frames * channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const std::vector<double> m = material(r, frames, 48000.0, true);
        for (std::size_t n = 0; n < frames; ++n) {
            x[n * channels + c] = 1.3 * m[n];
        }
    }
    return x;
}

TEST(BandBlocks, envelope_gains_are_those_of_step) {
    const EnvelopeSettings s{0.002, 0.15, 0.03, 3.0, Detector::PerBand};
    // Three channels go past the mono and stereo forms of BandDetector, so the limiter has to
    // handle a frame wider than a pair.
    for (const std::size_t channels : {1, 2, 3}) {
        for (const VectorIsa isa : isas()) {
            test::Seeded r(7 + channels);
            const std::size_t frames = 30000;
            const std::vector<double> x = frames_of(r, frames, channels);
            EnvelopeLimiter single(48000.0, channels, s);
            EnvelopeLimiter block(48000.0, channels, s);
            // Only the block side is told which instruction set to use; single keeps its default
            // and so is the same reference in each round.
            block.set_isa(isa);
            std::vector<double> gains(frames);
            for (std::size_t at = 0; at < frames;) {
                const std::size_t n = std::min(frames - at, r.below(700));
                // 0.7 and the channel count have to match those given to step below, or the gains
                // would differ for reasons other than the block form.
                block.per_band_gains(&x[at * channels], n, channels, 0.7, &gains[at]);
                at += n;
            }
            for (std::size_t n = 0; n < frames; ++n) {
                const double want = single.step(&x[n * channels], channels, 0.7).gain;
                ASSERT_TRUE(same(gains[n], want))
                    << name(isa) << ", " << channels << " channels, frame " << n;
            }
            EXPECT_EQ(bits(single.gain()), bits(block.gain()));
        }
    }
}

struct ChainCase {
    std::size_t channels;
    Mode mode;
    friend std::ostream& operator<<(std::ostream& os, const ChainCase& c) {
        return os << c.channels << " channels, mode " << test::code(c.mode);
    }
};

class PerBandChainBlocks : public ::testing::TestWithParam<ChainCase> {};

bool same_fold(const BlockReadout& a, const BlockReadout& b) {
    // Goes through same(), as the odd input can turn a level into NaN, and NaN never equals itself
    // under ==.
    return same(a.gain_min, b.gain_min) && same(a.level_max, b.level_max) &&
           same(a.low_max, b.low_max) && same(a.mid_max, b.mid_max) &&
           same(a.high_max, b.high_max) && same(a.stage_peak_max, b.stage_peak_max);
}

// step_block's per-band branches against step(), each final stage behind
// them: the plain one, and the meters' one with its folded readouts.
TEST_P(PerBandChainBlocks, step_block_is_step_frame_by_frame) {
    const auto [channels, mode] = GetParam();
    ChainSettings s = test::default_settings();
    s.envelope.detector = Detector::PerBand;
    s.mode = mode;
    test::Seeded r(99 + channels);
    const std::size_t frames = 30000;
    std::vector<double> x = frames_of(r, frames, channels);
    // The chains write their output over their input, so each needs its own copy of the signal: x
    // for single, y for block, z for metered.
    std::vector<double> y = x;
    std::vector<double> z = x;
    LimiterChain single(48000.0, channels, s);
    LimiterChain block(48000.0, channels, s);
    LimiterChain metered(48000.0, channels, s);
    for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(frames - at, r.below(700));
        // A new readout for each block: want folds the frames of this block alone, one take per
        // step, to match what step_block folds into got. A length of 0 compares two readouts that
        // no frame was folded into.
        BlockReadout want;
        for (std::size_t i = at; i < at + n; ++i) {
            want.take(single.step(&x[i * channels], channels));
        }
        block.step_block(&y[at * channels], n, channels);
        BlockReadout got;
        metered.step_block(&z[at * channels], n, channels, got);
        ASSERT_TRUE(same_fold(got, want))
            << "block at " << at << " of " << n << ": gain " << got.gain_min << " vs "
            << want.gain_min << ", level " << got.level_max << " vs " << want.level_max
            << ", bands " << got.low_max << " " << got.mid_max << " " << got.high_max << " vs "
            << want.low_max << " " << want.mid_max << " " << want.high_max;
        at += n;
    }
    // x now holds the single-step output, so all three buffers are compared as results, not with
    // the input.
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_TRUE(same(x[i], y[i]) && same(x[i], z[i])) << "value " << i;
    }
    EXPECT_EQ(bits(single.envelope().gain()), bits(block.envelope().gain()));
    EXPECT_EQ(bits(single.envelope().gain()), bits(metered.envelope().gain()));
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndModes, PerBandChainBlocks,
                         ::testing::Values(ChainCase{2, Mode::Saturator},
                                           ChainCase{2, Mode::Residual},
                                           ChainCase{1, Mode::Saturator},
                                           ChainCase{1, Mode::Residual},
                                           ChainCase{3, Mode::Saturator}),
                         [](const ::testing::TestParamInfo<ChainCase>& tp) {
                             return std::to_string(tp.param.channels) + "ch_" +
                                    (tp.param.mode == Mode::Residual ? "residual" : "saturator");
                         });

}  // namespace
}  // namespace sorn::dsp
