// The chain is tuned for speed (inlined paths, SSE2 lanes, channels stepped
// together); none of that may change a single output bit. Long seeded runs
// over every setting, with settings changes, resets and non-finite samples,
// against a plain scalar chain. NaN matches any NaN: its sign and payload
// follow the compiler's choice of operand order, not the algorithm.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "dsp_helpers.h"
#include "reference_chain.h"
#include "sorn/dsp/limiter_chain.h"
#include "support/seeded.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using sorn::test::Seeded;

// Draws one set of settings from short tables that mix ordinary values with extremes. Each draw
// advances the generator, so adding, removing or reordering a draw changes every scenario that
// follows for the same seed.
ChainSettings random_settings(Seeded& r) {
    const double threshold_db[] = {-1.5, -6.0, -12.0, 0.0, -30.0};
    const double buffer_db[] = {1.0, 0.0, 0.01, 3.0, 6.0};
    // Zero is listed twice, which gives the symmetric case two chances in six. The table also
    // holds a negative value and one above 1.
    const double asymmetry[] = {0.0, 0.0, 0.25, 1.0, -0.2, 1.5};
    // A value outside the enumeration must act as the first one in both.
    const Law laws[] = {Law::Tanh, Law::SoftKnee, Law::FirmKnee, Law::Smooth, static_cast<Law>(9)};
    const double attack[] = {0.0, 0.001, 0.003, 0.05};
    const double release[] = {0.0, 0.01, 0.15, 1.0};
    const double hold[] = {0.0, 0.001, 0.03, 0.2};
    const double periods[] = {0.0, 0.5, 3.0, 8.0};
    // 40000 Hz lies above half the sample rate at 44.1 and 48 kHz but below it at 96 kHz, so the
    // same entry exercises different cases depending on the layout.
    const double cutoffs[] = {20.0, 150.0, 600.0, 5000.0, 0.5, 40000.0};
    const double step_db[] = {0.0, 1.0, 3.0, 6.0};
    const Topology topologies[] = {Topology::Single, Topology::Series, Topology::Cascade,
                                   static_cast<Topology>(5)};
    ChainSettings s;
    s.threshold = test::db_to_gain(r.pick(threshold_db));
    // The buffer is given in decibels above the threshold and turned into a linear width. For -6
    // dB and a buffer of 3 dB: 0.501 * 1.413 - 0.501 is about 0.207. A buffer of 0 dB gives a
    // width of zero.
    s.width = s.threshold * test::db_to_gain(r.pick(buffer_db)) - s.threshold;
    s.asymmetry = r.pick(asymmetry);
    s.law = r.pick(laws);
    s.mode = r.below(3) == 0 ? Mode::Residual : Mode::Saturator;
    s.envelope_on = r.below(4) != 0;
    // Elements of a braced list are evaluated from left to right, so these picks have a fixed
    // order. As arguments of an ordinary function call they would not.
    s.envelope = {r.pick(attack), r.pick(release), r.pick(hold), r.pick(periods),
                  r.below(2) == 0 ? Detector::PeakHold : Detector::PerBand};
    s.residual = {r.pick(cutoffs), r.pick(cutoffs), test::db_to_gain(r.pick(step_db)),
                  r.pick(topologies)};
    return s;
}

// Segments of music, noise, tones, bursts, clicks and silence around the
// threshold, with a few NaN, infinite, huge and subnormal samples.
std::vector<double> random_signal(Seeded& r, std::size_t frames, double fs, double peak) {
    std::vector<double> out;
    // Segments of 100 to 3099 samples are appended until there are enough, so the last one usually
    // overshoots and is cut by the resize below.
    while (out.size() < frames) {
        const std::size_t len = 100 + r.below(3000);
        // Each segment has its own level between 0.3 and 2 times the peak, so loud and quiet
        // stretches follow each other and the gain has to both fall and recover.
        const double level = peak * (0.3 + 1.7 * r.unit());
        std::vector<double> seg;
        switch (r.below(6)) {
            case 0: seg = test::music_mix(len, fs, r.next(), level); break;
            case 1: seg = test::noise(len, r.next(), level); break;
            case 2:
                // The product of two draws between 0 and 1 leans towards small values, so low
                // tones come up more often than a single draw would give.
                seg = test::sine(20.0 + 8000.0 * r.unit() * r.unit(), fs, level, len, r.unit());
                break;
            case 3:
                // Bursts and clicks use three times the level of the segment, which can reach six
                // times the peak.
                seg = test::burst(30.0 + 3000.0 * r.unit(), fs, 3.0 * level, len / 4, len / 3, len);
                break;
            case 4: seg = test::impulse(len, len / 2, 3.0 * level); break;
            // Plain zeros let held levels and filter states decay. The reference clears tiny
            // detector states on every 32nd sample of a silent run, and a stretch of at least 100
            // zeros gives that a chance to happen.
            default: seg.assign(len, 0.0); break;
        }
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.resize(frames);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // These are picked for their arithmetic: NaN makes ordered comparisons false, 5e-324 is the
    // smallest subnormal, -0.0 differs from 0.0 only in its sign bit, and 0x1p1023 is finite but
    // overflows as soon as it is doubled.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                          kInf,
                          -kInf,
                          1e300,
                          -1e300,
                          5e-324,
                          -0.0,
                          0x1p1023};
    // Places zero to three odd stretches. Three in four are a single sample, the others run for 1
    // to 40 samples and are clipped at the end of the signal.
    for (std::size_t i = r.below(4); i > 0; --i) {
        const std::size_t at = r.below(frames);
        const std::size_t run = r.below(4) == 0 ? 1 + r.below(40) : 1;
        const double v = r.pick(odd);
        for (std::size_t n = at; n < std::min(frames, at + run); ++n) {
            out[n] = v;
        }
    }
    return out;
}

// Equality of bit patterns keeps 0.0 and -0.0 apart, which == would not. The second half accepts
// two NaNs whatever their bits. Floats passed in widen to double exactly, so the test is just as
// strict for 32-bit samples.
bool same(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// One seeded scenario: the chain and the scalar reference from the same
// random settings, and a random signal per channel around the threshold.
// The draws come in a fixed order (settings, length, peak, each channel's
// signal), so a seed always gives the same scenario.
struct Scenario {
    // Delegating lets the settings be drawn once, before anything else, and handed to both chains,
    // which need them in the member initializers.
    Scenario(Seeded& r, double fs, std::size_t channels)
        : Scenario(r, fs, channels, random_settings(r)) {}

    LimiterChain chain;
    test::ReferenceChain reference;
    std::size_t frames;
    // The input, one vector per channel. It is never overwritten, so the tests can feed it to the
    // reference after the chain has already replaced its own copy with output.
    std::vector<std::vector<double>> in;

private:
    // Members are initialized in the order of their declaration, so the length is drawn after the
    // settings and before the peak. Moving the field would not move the draw visibly, but moving
    // draws between here and the body changes the scenarios.
    Scenario(Seeded& r, double fs, std::size_t channels, const ChainSettings& start)
        : chain(fs, channels, start), reference(fs, channels, start), frames(4000 + r.below(8000)) {
        // The peak lies between 6 dB below and 8 dB above the threshold, so scenarios range from
        // mostly untouched to heavily limited.
        const double peak = start.threshold * test::db_to_gain(-6.0 + 14.0 * r.unit());
        for (std::size_t c = 0; c < channels; ++c) {
            in.push_back(random_signal(r, frames, fs, peak));
        }
    }
};

// Between two blocks: sometimes new settings for both chains, then the next
// block of random length (sometimes a few frames, sometimes none) from frame
// `at`, interleaved into `block`. Returns its length in frames.
std::size_t next_block(Seeded& r, Scenario& s, std::size_t at, std::size_t channels,
                       std::vector<double>& block) {
    // One boundary in four changes settings. A third of those start from a fresh random set, the
    // others from the current one. Envelope and mode are drawn again in both cases, so the stages
    // are switched often.
    if (r.below(4) == 0) {
        ChainSettings next = r.below(3) == 0 ? random_settings(r) : s.chain.settings();
        next.envelope_on = r.below(4) != 0;
        next.mode = r.below(3) == 0 ? Mode::Residual : Mode::Saturator;
        s.chain.update(next);
        s.reference.update(next);
    }
    // One block in three has 0 to 7 frames, the others 0 to 699. The caller must keep `at` below
    // the length of the signal, or the unsigned subtraction would wrap.
    const std::size_t n = std::min(s.frames - at, r.below(3) == 0 ? r.below(8) : r.below(700));
    block.assign(n * channels, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            block[i * channels + c] = s.in[c][at + i];
        }
    }
    return n;
}

struct Layout {
    double fs;
    std::size_t channels;
};

void PrintTo(const Layout& c, std::ostream* os) {
    *os << c.fs << " Hz, " << c.channels << " channels";
}

// The parameter is a pair of sample rate and channel count. The tests hold frames in arrays of
// two, so a layout must not have more than two channels.
class ChainMatchesReference : public ::testing::TestWithParam<Layout> {};

TEST_P(ChainMatchesReference, every_sample_and_readout_field) {
    const auto [fs, channels] = GetParam();
    // The seed depends on the layout: 44100 Hz mono gives 441001, stereo 441002. The other tests
    // add offsets of their own, so no two of them replay the same random stream.
    Seeded r(static_cast<std::uint64_t>(fs) * 10 + channels);
    for (int scenario = 0; scenario < 24; ++scenario) {
        Scenario sc(r, fs, channels);
        LimiterChain& chain = sc.chain;
        test::ReferenceChain& reference = sc.reference;
        // The first change falls below frame 4000, and a scenario has at least 4000 frames, so
        // each run that gets to its end sees at least one change.
        std::size_t next_change = r.below(4000);
        for (std::size_t n = 0; n < sc.frames; ++n) {
            if (n == next_change) {
                ChainSettings s = chain.settings();
                switch (r.below(6)) {
                    case 0:
                        // The settings stay untouched here, so the update after the switch is
                        // handed unchanged settings right after a reset. That must not upset the
                        // match either.
                        chain.reset();
                        reference.reset();
                        break;
                    case 1:
                        s.mode = s.mode == Mode::Residual ? Mode::Saturator : Mode::Residual;
                        break;
                    case 2: s.envelope_on = !s.envelope_on; break;
                    case 3:
                        s.envelope.detector = s.envelope.detector == Detector::PerBand
                                                  ? Detector::PeakHold
                                                  : Detector::PerBand;
                        break;
                    case 4:
                        s.residual.cutoff *= 1.5;
                        s.asymmetry = r.unit();
                        break;
                    default: s = random_settings(r); break;
                }
                chain.update(s);
                reference.update(s);
                // The step is at least 1, so the next change always lies ahead of the current
                // frame and the equality test above cannot miss it.
                next_change += 1 + r.below(4000);
            }
            double got[2];
            double want[2];
            for (std::size_t c = 0; c < channels; ++c) {
                got[c] = want[c] = sc.in[c][n];
            }
            const StepReadout a = chain.step(got, channels);
            const StepReadout b = reference.step(want);
            // All six readout fields are compared along with the samples, since a readout can
            // differ while the output still agrees.
            bool ok = same(a.gain, b.gain) && same(a.level, b.level) && same(a.low, b.low) &&
                      same(a.mid, b.mid) && same(a.high, b.high) &&
                      same(a.stage_peak, b.stage_peak);
            for (std::size_t c = 0; c < channels; ++c) {
                ok = ok && same(got[c], want[c]);
            }
            // A fatal assertion fits here: both chains carry state, so after the first mismatch
            // the later frames would mostly repeat the same error.
            ASSERT_TRUE(ok) << "scenario " << scenario << " frame " << n << ": out " << got[0]
                            << " vs " << want[0] << ", gain " << a.gain << " vs " << b.gain
                            << ", level " << a.level << " vs " << b.level << ", low " << a.low
                            << " vs " << b.low << ", peak " << a.stage_peak << " vs "
                            << b.stage_peak;
        }
    }
}

// The block path runs stage by stage; over blocks of any length, with the
// same settings changes between blocks, it must give the samples that
// stepping frame by frame gives.
TEST_P(ChainMatchesReference, blocks_give_the_samples_of_single_steps) {
    const auto [fs, channels] = GetParam();
    Seeded r(static_cast<std::uint64_t>(fs) * 10 + channels + 7);
    for (int scenario = 0; scenario < 24; ++scenario) {
        Scenario sc(r, fs, channels);
        std::vector<double> block;
        for (std::size_t at = 0; at < sc.frames;) {
            const std::size_t n = next_block(r, sc, at, channels, block);
            // The whole block runs first, and the reference then catches up frame by frame. That
            // works because settings change only between blocks, and next_block has already given
            // them to both chains.
            sc.chain.step_block(block.data(), n, channels);
            for (std::size_t i = 0; i < n; ++i) {
                double want[2];
                for (std::size_t c = 0; c < channels; ++c) {
                    want[c] = sc.in[c][at + i];
                }
                sc.reference.step(want);
                for (std::size_t c = 0; c < channels; ++c) {
                    ASSERT_TRUE(same(block[i * channels + c], want[c]))
                        << "scenario " << scenario << " frame " << at + i << ": "
                        << block[i * channels + c] << " vs " << want[c];
                }
            }
            // An empty block still moves on by one frame. Neither chain has seen that frame, so
            // both skip it and stay in step, and the loop is sure to end.
            at += std::max<std::size_t>(n, 1);
        }
    }
}

// The meters' block path folds the readouts as it goes. Over blocks of any
// length the samples must be those of single steps and the fold that of the
// single steps' readouts; and no readout may be a negative zero, which the
// meters rely on when they narrow a fold instead of folding narrowed values.
TEST_P(ChainMatchesReference, blocks_with_readouts_fold_the_readouts_of_single_steps) {
    const auto [fs, channels] = GetParam();
    Seeded r(static_cast<std::uint64_t>(fs) * 10 + channels + 13);
    // The new value replaces the old one only if a strict comparison holds. A NaN readout compares
    // false and therefore leaves the fold as it was, and the block path has to treat it the same
    // way.
    const auto fold = [](BlockReadout& f, const StepReadout& s) {
        f.gain_min = s.gain < f.gain_min ? s.gain : f.gain_min;
        f.level_max = s.level > f.level_max ? s.level : f.level_max;
        f.low_max = s.low > f.low_max ? s.low : f.low_max;
        f.mid_max = s.mid > f.mid_max ? s.mid : f.mid_max;
        f.high_max = s.high > f.high_max ? s.high : f.high_max;
        f.stage_peak_max = s.stage_peak > f.stage_peak_max ? s.stage_peak : f.stage_peak_max;
    };
    // Comparing with 0.0 is true for both zeros, so the sign bit has to tell them apart.
    const auto negative_zero = [](double v) { return v == 0.0 && std::signbit(v); };
    for (int scenario = 0; scenario < 24; ++scenario) {
        Scenario sc(r, fs, channels);
        std::vector<double> block;
        for (std::size_t at = 0; at < sc.frames;) {
            const std::size_t n = next_block(r, sc, at, channels, block);
            // Sometimes continuing an earlier fold, as a meter frame that
            // spans two blocks does.
            BlockReadout got;
            // Starting from values other than the defaults shows whether the block path continues
            // the fold it is given or overwrites it. For an empty block the fold must come back
            // unchanged.
            if (r.below(2) == 0) {
                got = {0.5, 0.25, 0.0, 0.125, 2.0, 0.75};
            }
            BlockReadout want = got;
            sc.chain.step_block(block.data(), n, channels, got);
            for (std::size_t i = 0; i < n; ++i) {
                double frame[2];
                for (std::size_t c = 0; c < channels; ++c) {
                    frame[c] = sc.in[c][at + i];
                }
                const StepReadout s = sc.reference.step(frame);
                // The check is made on the reference. It carries over to the tuned chain because
                // the test of single steps demands the same bits in every readout field.
                ASSERT_FALSE(negative_zero(s.gain) || negative_zero(s.level) ||
                             negative_zero(s.low) || negative_zero(s.mid) ||
                             negative_zero(s.high) || negative_zero(s.stage_peak))
                    << "scenario " << scenario << " frame " << at + i;
                fold(want, s);
                for (std::size_t c = 0; c < channels; ++c) {
                    ASSERT_TRUE(same(block[i * channels + c], frame[c]))
                        << "scenario " << scenario << " frame " << at + i << ": "
                        << block[i * channels + c] << " vs " << frame[c];
                }
            }
            ASSERT_TRUE(same(got.gain_min, want.gain_min) && same(got.level_max, want.level_max) &&
                        same(got.low_max, want.low_max) && same(got.mid_max, want.mid_max) &&
                        same(got.high_max, want.high_max) &&
                        same(got.stage_peak_max, want.stage_peak_max))
                << "scenario " << scenario << " block at " << at << " of " << n << ": gain "
                << got.gain_min << " vs " << want.gain_min << ", level " << got.level_max << " vs "
                << want.level_max << ", peak " << got.stage_peak_max << " vs "
                << want.stage_peak_max;
            at += std::max<std::size_t>(n, 1);
        }
    }
}

// The stereo and mono blocks of 32-bit samples, gains before and after the
// chain, over blocks of any length (chunk edges and tails of one to three
// frames included), every setting and either instruction set: each sample as
// the scalar chain gives it.
TEST(ChainMatchesReference, float_blocks_give_the_samples_of_single_steps) {
    const double input_gains[] = {1.0, test::db_to_gain(6.0), test::db_to_gain(13.7)};
    const double output_gains[] = {1.0, test::db_to_gain(-2.0), test::db_to_gain(3.0)};
    // SSE2 is always tested, AVX only where the processor supports it, as running its instructions
    // elsewhere would crash the test.
    std::vector<VectorIsa> isas{VectorIsa::Sse2};
    if (HilbertPair::avx_supported()) {
        isas.push_back(VectorIsa::Avx);
    }
    // This is a plain test, not a parameterized one, so it walks through its channel counts and
    // sample rates itself.
    for (const std::size_t channels : {1, 2}) {
        for (const double fs : {44100.0, 48000.0, 96000.0}) {
            Seeded r(static_cast<std::uint64_t>(fs) * 10 + 9 + channels);
            for (int scenario = 0; scenario < 24; ++scenario) {
                const ChainSettings start = random_settings(r);
                LimiterChain chain(fs, channels, start);
                // With both instruction sets, even scenarios use SSE2 and odd ones AVX, twelve
                // each. The choice takes no random draw, so a machine without AVX still runs the
                // same scenarios.
                const VectorIsa isa = isas[static_cast<std::size_t>(scenario) % isas.size()];
                chain.set_isa(isa);
                test::ReferenceChain reference(fs, channels, start);
                const double input_gain = r.pick(input_gains);
                const double output_gain = r.pick(output_gains);
                const std::size_t frames = 4000 + r.below(8000);
                // The range is lower than in Scenario because the input gain comes on top. With 6
                // dB of gain, -12 to +2 dB around the threshold becomes -6 to +8 dB.
                const double peak = start.threshold * test::db_to_gain(-12.0 + 14.0 * r.unit());
                std::vector<float> in[2];
                for (std::size_t c = 0; c < channels; ++c) {
                    const std::vector<double> x = random_signal(r, frames, fs, peak);
                    // The signal is narrowed to 32 bits once, and both chains start from these
                    // floats, so the rounding here cannot cause a difference.
                    in[c].assign(x.begin(), x.end());
                }
                std::vector<float> out[2];
                for (std::size_t at = 0; at < frames;) {
                    if (r.below(4) == 0) {
                        ChainSettings s = r.below(3) == 0 ? random_settings(r) : chain.settings();
                        s.envelope_on = r.below(4) != 0;
                        s.mode = r.below(4) == 0 ? Mode::Residual : Mode::Saturator;
                        s.envelope.detector =
                            r.below(4) == 0 ? Detector::PerBand : Detector::PeakHold;
                        chain.update(s);
                        reference.update(s);
                    }
                    // Both random sizes are drawn on every pass, whichever entry is picked, so the
                    // number of draws does not depend on the choice. In groups of four frames, 256
                    // comes out even, 257 leaves a tail of one and 1023 a tail of three.
                    const std::size_t sizes[] = {r.below(8), r.below(700), 256, 257, 1023};
                    const std::size_t n = std::min(frames - at, r.pick(sizes));
                    for (std::size_t c = 0; c < channels; ++c) {
                        // The block call works in place, so each block gets a fresh copy and the
                        // input stays intact for the reference.
                        out[c].assign(in[c].begin() + static_cast<std::ptrdiff_t>(at),
                                      in[c].begin() + static_cast<std::ptrdiff_t>(at + n));
                    }
                    if (channels == 2) {
                        chain.step_stereo_block(out[0].data(), out[1].data(), n, input_gain,
                                                output_gain);
                    } else {
                        chain.step_mono_block(out[0].data(), n, input_gain, output_gain);
                    }
                    for (std::size_t i = 0; i < n; ++i) {
                        double want[2] = {0.0, 0.0};
                        for (std::size_t c = 0; c < channels; ++c) {
                            // The sample is widened before the gain is applied, so the product is
                            // formed in double precision. Multiplying as floats first would round
                            // once more and could change the last bit.
                            want[c] = input_gain * static_cast<double>(in[c][at + i]);
                        }
                        reference.step(want);
                        for (std::size_t c = 0; c < channels; ++c) {
                            // The output gain is applied in double too, and the result is narrowed
                            // to 32 bits once, at the very end. The block path must round at the
                            // same point to match.
                            const auto expected = static_cast<float>(output_gain * want[c]);
                            ASSERT_TRUE(same(out[c][i], expected))
                                << channels << " channels, " << fs << " Hz, "
                                << (isa == VectorIsa::Avx ? "AVX" : "SSE2") << ", scenario "
                                << scenario << " frame " << at + i << " channel " << c << ": "
                                << out[c][i] << " vs " << expected;
                        }
                    }
                    at += std::max<std::size_t>(n, 1);
                }
            }
        }
    }
}

// The block tests frames four at a time; a NaN anywhere in the four must
// not hide a sample over the threshold elsewhere in them, in either channel
// (or in a mono block).
TEST(ChainMatchesReference, a_nan_never_hides_a_loud_sample_of_the_same_four_frames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ChainSettings s;
    // The threshold is about 0.501 and the ceiling about 0.601, so 0.1 passes untouched while 3.0
    // has to be limited.
    s.threshold = test::db_to_gain(-6.0);
    s.width = 0.1;
    std::vector<VectorIsa> isas{VectorIsa::Sse2};
    if (HilbertPair::avx_supported()) {
        isas.push_back(VectorIsa::Avx);
    }
    for (const bool envelope : {false, true}) {
        for (const VectorIsa isa : isas) {
            s.envelope_on = envelope;
            // Each ordered pair of different lanes is tried, 8 * 7 = 56 for each envelope setting
            // and instruction set. Lane 5, for example, is frame 2 on the right.
            for (std::size_t nan_at = 0; nan_at < 8; ++nan_at) {
                for (std::size_t loud_at = 0; loud_at < 8; ++loud_at) {
                    if (loud_at == nan_at) {
                        continue;
                    }
                    // A new chain and a new reference for every pair keep the state left by one
                    // NaN or loud sample from influencing the next case.
                    LimiterChain chain(48000.0, 2, s);
                    chain.set_isa(isa);
                    test::ReferenceChain reference(48000.0, 2, s);
                    float lanes[8] = {0.1f, 0.1f, 0.1f, 0.1f,
                                      0.1f, 0.1f, 0.1f, 0.1f};  // frame-major
                    lanes[nan_at] = nan;
                    lanes[loud_at] = 3.0f;
                    float left[4];
                    float right[4];
                    for (std::size_t i = 0; i < 4; ++i) {
                        left[i] = lanes[2 * i];
                        right[i] = lanes[2 * i + 1];
                    }
                    // Four frames make exactly one group, and unity gains leave the lane values as
                    // they were written, so the NaN and the loud sample meet in the same test.
                    chain.step_stereo_block(left, right, 4, 1.0, 1.0);
                    for (std::size_t i = 0; i < 4; ++i) {
                        double want[2] = {static_cast<double>(lanes[2 * i]),
                                          static_cast<double>(lanes[2 * i + 1])};
                        reference.step(want);
                        EXPECT_TRUE(same(left[i], static_cast<float>(want[0])))
                            << "NaN at " << nan_at << ", loud at " << loud_at << ", frame " << i;
                        EXPECT_TRUE(same(right[i], static_cast<float>(want[1])))
                            << "NaN at " << nan_at << ", loud at " << loud_at << ", frame " << i;
                    }
                }
            }
            // A mono group has just four lanes, one per frame, which leaves 4 * 3 = 12 pairs.
            for (std::size_t nan_at = 0; nan_at < 4; ++nan_at) {
                for (std::size_t loud_at = 0; loud_at < 4; ++loud_at) {
                    if (loud_at == nan_at) {
                        continue;
                    }
                    LimiterChain chain(48000.0, 1, s);
                    chain.set_isa(isa);
                    test::ReferenceChain reference(48000.0, 1, s);
                    float x[4] = {0.1f, 0.1f, 0.1f, 0.1f};
                    x[nan_at] = nan;
                    x[loud_at] = 3.0f;
                    float y[4];
                    // The block call overwrites y, while x keeps the input for the reference.
                    std::copy(x, x + 4, y);
                    chain.step_mono_block(y, 4, 1.0, 1.0);
                    for (std::size_t i = 0; i < 4; ++i) {
                        double want[1] = {static_cast<double>(x[i])};
                        reference.step(want);
                        EXPECT_TRUE(same(y[i], static_cast<float>(want[0])))
                            << "mono: NaN at " << nan_at << ", loud at " << loud_at << ", frame "
                            << i;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChainMatchesReference,
                         ::testing::Values(Layout{44100.0, 1}, Layout{44100.0, 2},
                                           Layout{48000.0, 1}, Layout{48000.0, 2},
                                           Layout{96000.0, 1}, Layout{96000.0, 2}),
                         [](const auto& tp) {
                             // The cast to int matters: std::to_string of a double would give
                             // "44100.000000", and a dot is not allowed in a test name. The result
                             // is, for example, "44100Hz_mono".
                             return std::to_string(static_cast<int>(tp.param.fs)) + "Hz_" +
                                    (tp.param.channels == 1 ? "mono" : "stereo");
                         });

}  // namespace
}  // namespace sorn::dsp
