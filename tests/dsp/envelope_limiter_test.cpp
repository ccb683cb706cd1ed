#include "sorn/dsp/envelope_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "dsp_helpers.h"
#include "support/seeded.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

constexpr double kFs = 48000.0;

EnvelopeSettings peak_hold(double attack, double release, double hold) {
    return EnvelopeSettings{attack, release, hold, 3.0, Detector::PeakHold};
}

// The limiter is taken by reference and not reset, so a second call continues from the state the
// first one left. GainTimeConstants relies on this to measure the release after the attack.
std::vector<EnvelopeReadout> run_mono(EnvelopeLimiter& env, const std::vector<double>& x,
                                      double t) {
    std::vector<EnvelopeReadout> out;
    out.reserve(x.size());
    for (double v : x) {
        out.push_back(env.step(&v, 1, t));
    }
    return out;
}

class PeakHoldWindow : public ::testing::TestWithParam<std::uint32_t> {};

// Peaks that stand alone (further apart than the hold) are held for exactly
// the hold time: the detected level is the maximum over the last H+1 samples.
// With attack and release at 0 the gain is the target itself.
TEST_P(PeakHoldWindow, matches_brute_force_window_maximum) {
    const std::uint32_t hold = GetParam();
    EnvelopeLimiter env(kFs, 1, peak_hold(0.0, 0.0, hold / kFs));
    // The hold was passed in seconds, so this confirms that it rounds back to the same sample
    // count; the gaps and the window below are built from that count.
    ASSERT_EQ(env.hold_samples(), hold);

    const double t = 0.5;
    const std::vector<double> heights = test::noise(400, 77, 1.0);
    const std::vector<double> gaps = test::noise(400, 78, 1.0);
    std::vector<double> x;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        x.push_back(heights[i]);
        // With gaps[i] in [-1, 1] this gives hold + 2 to hold + 82 zeros, so a window of hold + 1
        // samples never contains two peaks. Closer peaks would break the comparison: with hold 1
        // and input 1.0, 0.4, 0.3 the detector falls to 0.3 at index 2, while the window maximum
        // is 0.4.
        const auto gap = hold + 2 + static_cast<std::size_t>((gaps[i] + 1.0) * 40.0);
        x.insert(x.end(), gap, 0.0);
    }
    const std::vector<EnvelopeReadout> r = run_mono(env, x, t);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double window = 0.0;
        // The min stops the unsigned index from wrapping near the start: n = 3 with hold = 7
        // begins at 0. Later windows run from n - hold to n inclusive.
        for (std::size_t m = n - std::min<std::size_t>(n, hold); m <= n; ++m) {
            window = std::max(window, std::fabs(x[m]));
        }
        ASSERT_EQ(r[n].level, window) << "n " << n;
        // A window of 0 takes the first branch, so silence expects unity gain and no division by
        // zero takes place.
        ASSERT_EQ(r[n].gain, t >= window ? 1.0 : t / window) << "n " << n;
        ASSERT_EQ(r[n].low + r[n].mid + r[n].high, 0.0);
    }
}

// 0 means no hold at all, and 1440 samples are 30 ms at 48 kHz.
INSTANTIATE_TEST_SUITE_P(HoldSamples, PeakHoldWindow, ::testing::Values(0u, 1u, 7u, 1440u));

TEST(PeakHold, near_equal_samples_restart_the_hold) {
    struct Case {
        std::uint32_t hold;
        std::vector<double> x;
        std::vector<double> level;
    };
    // A sample that restarts the hold does not replace the held value: 0.99995 is 0.005 % below
    // 1.0, so the level stays at 1.0. In the hold 3 case the first peak alone would last only to
    // index 3; the restart carries it to index 6, and index 7 reads 0.
    const Case cases[] = {
        // Within 0.01 % below the held value: held and restarted.
        {0, {1.0, 0.99995, 0.5}, {1.0, 1.0, 0.5}},
        // More than 0.01 % below with no hold: falls at once.
        {0, {1.0, 0.9998, 0.0}, {1.0, 0.9998, 0.0}},
        // The restart at index 3 holds until 3 + 3.
        {3, {1.0, 0, 0, 0.99995, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 0}},
        // It falls to the current level, not to zero.
        {1, {1.0, 0.4, 0.3, 0.2}, {1.0, 1.0, 0.3, 0.2}},
    };
    for (const Case& c : cases) {
        EnvelopeLimiter env(kFs, 1, peak_hold(0.0, 0.0, c.hold / kFs));
        const std::vector<EnvelopeReadout> r = run_mono(env, c.x, 0.1);
        for (std::size_t n = 0; n < c.x.size(); ++n) {
            EXPECT_EQ(r[n].level, c.level[n]) << "hold " << c.hold << " n " << n;
        }
    }
}

// The gain's snap to 1 is tested as one comparison with a floor; it must
// agree with 1 − g < 1e-6 for every gain, at the boundary above all.
// The block forms against step(), with either instruction set: music around
// the threshold in bursts (so the gain releases all the way and snaps),
// peaks repeated at the held level and just under it, blocks of odd sizes
// (so that a hold ends anywhere within a group of four frames), and
// settings from an instant release to a hold shorter than four frames.
TEST(PeakHold, block_gains_are_those_of_step_with_either_instruction_set) {
    const struct {
        double attack, release, hold;
    } settings[] = {{0.003, 0.150, 0.030}, {0.0, 0.0, 0.030},   {0.001, 0.010, 0.00005},
                    {0.05, 1.0, 0.2},      {0.003, 0.002, 0.0}, {0.001, 0.010, 0.030},
                    {0.0, 0.002, 0.005}};
    std::vector<VectorIsa> isas{VectorIsa::Sse2};
    if (HilbertPair::avx_supported()) {
        isas.push_back(VectorIsa::Avx);
    }
    const double threshold = 0.5;
    for (const std::size_t channels : {1, 2}) {
        test::Seeded r(20270103 + channels);
        const std::size_t frames = 96000;
        std::vector<double> x(frames * channels);
        for (std::size_t c = 0; c < channels; ++c) {
            const std::vector<double> m = test::music_mix(frames, kFs, r.next(), 0.8);
            for (std::size_t n = 0; n < frames; ++n) {
                // Bursts of 0.2 s with 0.3 s of near silence between.
                const double gate = (n / 4800) % 5 < 2 ? 1.0 : 1e-3;
                x[n * channels + c] = gate * m[n];
            }
        }
        // A plateau at the held level and just under its near level.
        for (std::size_t n = 30000; n < 30400; ++n) {
            x[n * channels] = n % 3 == 0 ? 0.7 : 0.7 * 0.99985;
        }
        for (const auto& s : settings) {
            for (const VectorIsa isa : isas) {
                EnvelopeLimiter frame_by_frame(kFs, channels,
                                               peak_hold(s.attack, s.release, s.hold));
                EnvelopeLimiter block(kFs, channels, peak_hold(s.attack, s.release, s.hold));
                block.set_isa(isa);
                // Every other block goes from the frames' peaks and folds its
                // levels: the held level can change unseen by the gain (a hold
                // ending below the threshold).
                std::vector<double> gains(frames);
                for (std::size_t at = 0, k = 0; at < frames; ++k) {
                    const std::size_t n = std::min(frames - at, 1 + r.below(700));
                    const double* const f = x.data() + at * channels;
                    double gain_min = 2.0;
                    double level_max = -1.0;
                    if (k % 2 == 0) {
                        block.peak_hold_gains(f, n, channels, threshold, gains.data() + at);
                    } else {
                        // The frames' peaks as step() takes them, from 0.
                        std::vector<double> peaks(n, 0.0);
                        for (std::size_t j = 0; j < n; ++j) {
                            for (std::size_t c = 0; c < channels; ++c) {
                                const double a = std::fabs(f[j * channels + c]);
                                peaks[j] = a > peaks[j] ? a : peaks[j];
                            }
                        }
                        block.peak_hold_levels_of_peaks(peaks.data(), n, threshold,
                                                        gains.data() + at, level_max);
                        for (std::size_t j = 0; j < n; ++j) {
                            gain_min = std::min(gain_min, gains[at + j]);
                        }
                    }
                    double least = 2.0;
                    double highest = -1.0;
                    for (std::size_t j = 0; j < n; ++j) {
                        const EnvelopeReadout e =
                            frame_by_frame.step(f + j * channels, channels, threshold);
                        ASSERT_EQ(test::bits(e.gain), test::bits(gains[at + j]))
                            << channels << " channels, release " << s.release << ", hold " << s.hold
                            << ", " << (isa == VectorIsa::Avx ? "AVX" : "SSE2") << ", frame "
                            << at + j;
                        least = std::min(least, e.gain);
                        highest = std::max(highest, e.level);
                    }
                    if (k % 2 != 0) {
                        ASSERT_EQ(test::bits(least), test::bits(gain_min)) << "block at " << at;
                        ASSERT_EQ(test::bits(highest), test::bits(level_max)) << "block at " << at;
                    }
                    at += n;
                }
                EXPECT_EQ(test::bits(frame_by_frame.gain()), test::bits(block.gain()));
            }
        }
    }
}

// The gain's snap to 1 is tested as one comparison with a floor; it must
// agree with 1 − g < 1e-6 for every gain, at the boundary above all.
TEST(EnvelopeLimiter, snap_floor_agrees_with_the_difference_test) {
    const double floor = EnvelopeLimiter::kSnapFloor;
    std::vector<double> gains = {0.0,
                                 -0.0,
                                 0.25,
                                 0.5,
                                 0.75,
                                 1.0,
                                 2.0,
                                 3.0,
                                 -1.0,
                                 1e300,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min()};
    // Walks 3000 neighbouring doubles up and down from each start. Around the floor this covers
    // both sides of the boundary at the finest possible step; 0.5, 1.0 and 2.0 are places where
    // the spacing of doubles changes.
    for (double start : {floor, 1.0, 0.5, 2.0}) {
        double up = start;
        double down = start;
        for (int n = 0; n < 3000; ++n) {
            gains.push_back(up = std::nextafter(up, 4.0));
            gains.push_back(down = std::nextafter(down, 0.0));
        }
    }
    for (double g : gains) {
        // NaN makes both comparisons false, so it counts as agreement. Rewriting either side as a
        // negated comparison would change that.
        ASSERT_EQ(1.0 - g < 1e-6, g >= floor) << std::hexfloat << g;
    }
}

TEST(EnvelopeLimiter, attack_zero_reaches_the_target_on_the_first_sample) {
    EnvelopeLimiter env(kFs, 2, peak_hold(0.0, 0.150, 0.030));
    const double frame[2] = {0.2, -1.6};
    // The level is the largest magnitude over the channels, here |-1.6|, so the target is 0.8 /
    // 1.6 = 0.5. A zero attack must land on it at once although the gain starts at 1.
    const EnvelopeReadout r = env.step(frame, 2, 0.8);
    EXPECT_EQ(r.level, 1.6);
    EXPECT_EQ(r.gain, 0.8 / 1.6);
}

// Both times are in seconds.
struct TimeCase {
    double attack;
    double release;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << "attack " << c.attack << ", release " << c.release;
}

class GainTimeConstants : public ::testing::TestWithParam<TimeCase> {};

// A level step to twice the threshold brings the gain from 1 towards 0.5 with
// the attack time; when it ends the gain recovers with the release time.
TEST_P(GainTimeConstants, attack_and_release_are_one_pole_times) {
    const TimeCase c = GetParam();
    EnvelopeLimiter env(kFs, 1, peak_hold(c.attack, c.release, 0.0));
    const double t = 0.5;
    const auto attack_n = static_cast<std::size_t>(std::round(c.attack * kFs));
    const auto release_n = static_cast<std::size_t>(std::round(c.release * kFs));
    // Twenty time constants leave e^-20, about 2e-9, of the way to 0.5, well inside the 1e-6
    // asserted below. An attack of 3 ms gives 144 * 20 = 2880 samples.
    std::vector<double> x(attack_n * 20, 1.0);
    std::vector<EnvelopeReadout> r = run_mono(env, x, t);
    // After `attack` seconds (counting the first sample) 1/e of the way is left.
    EXPECT_NEAR((r[attack_n - 1].gain - 0.5) / 0.5, std::exp(-1.0), 1e-3);
    const double reduced = r.back().gain;
    ASSERT_NEAR(reduced, 0.5, 1e-6);

    // The gain needs about 13 time constants to get from 0.5 to within 1e-6 of 1, so 30 leave room
    // for the snap and for a stretch of exact ones after it. With no hold the release begins on
    // the first zero.
    x.assign(release_n * 30, 0.0);
    r = run_mono(env, x, t);
    EXPECT_NEAR((1.0 - r[release_n - 1].gain) / (1.0 - reduced), std::exp(-1.0), 1e-3);
    // Strictly rising, then exactly 1 at the first sample within 1e-6.
    const double c_rel = env.release_coefficient();
    for (std::size_t n = 1; n < r.size(); ++n) {
        // At the first exact 1 the previous gain must still have been at least 1e-6 away, and one
        // more one-pole step from it must land inside that distance. This pins the snap to a
        // single sample, neither early nor late; from there on the gain may not leave 1.
        if (r[n].gain == 1.0) {
            ASSERT_LT(r[n - 1].gain, 1.0);
            EXPECT_GE(1.0 - r[n - 1].gain, 1e-6);
            EXPECT_LT(1.0 - ((1.0 - c_rel) * 1.0 + c_rel * r[n - 1].gain), 1e-6);
            for (std::size_t m = n; m < r.size(); ++m) {
                ASSERT_EQ(r[m].gain, 1.0);
            }
            return;
        }
        ASSERT_GT(r[n].gain, r[n - 1].gain) << n;
    }
    FAIL() << "the gain never snapped to 1";
}

// Each time is a whole number of samples at 48 kHz, such as 24 and 960 for the second case, so the
// indices attack_n - 1 and release_n - 1 fall exactly one time constant in.
INSTANTIATE_TEST_SUITE_P(Times, GainTimeConstants,
                         ::testing::Values(TimeCase{0.003, 0.150}, TimeCase{0.0005, 0.020},
                                           TimeCase{0.010, 0.500}));

TEST(EnvelopeLimiter, coefficients_and_hold_samples) {
    struct Case {
        double seconds;
        double coefficient;
        std::uint32_t samples;
    };
    // The coefficient is exp(-1 / (seconds * fs)); zero, negative and NaN times give 0, which
    // means no smoothing. For 1e9 s the hold would be 4.8e13 samples, so it saturates at the
    // largest 32-bit value instead of wrapping.
    const Case cases[] = {
        {0.0, 0.0, 0},
        {-1.0, 0.0, 0},
        {0.001, std::exp(-1.0 / 48.0), 48},
        {1.0 / 96000.0, std::exp(-2.0), 1},  // half a sample rounds up
        {1e9, std::exp(-1.0 / (1e9 * kFs)), 4294967295u},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 0},
    };
    for (const Case& c : cases) {
        const EnvelopeLimiter env(
            kFs, 1, EnvelopeSettings{c.seconds, c.seconds, c.seconds, 3.0, Detector::PeakHold});
        EXPECT_EQ(env.attack_coefficient(), c.coefficient) << c.seconds;
        EXPECT_EQ(env.release_coefficient(), c.coefficient) << c.seconds;
        EXPECT_EQ(env.hold_samples(), c.samples) << c.seconds;
    }
    const EnvelopeLimiter bands(kFs, 1,
                                EnvelopeSettings{0.003, 0.15, 0.03, 2.0, Detector::PerBand});
    // Band releases last a number of periods rather than a fixed time: 2 periods take 2/150 s and
    // 2/1500 s in the upper two bands, and 0.1 s in the lowest. Zero periods give coefficient 0.
    EXPECT_EQ(bands.band_release()[0], std::exp(-1.0 / (0.1 * kFs)));
    EXPECT_DOUBLE_EQ(bands.band_release()[1], std::exp(-1.0 / (2.0 / 150.0 * kFs)));
    EXPECT_DOUBLE_EQ(bands.band_release()[2], std::exp(-1.0 / (2.0 / 1500.0 * kFs)));
    const EnvelopeLimiter none(kFs, 1, EnvelopeSettings{0.003, 0.15, 0.03, 0.0, Detector::PerBand});
    EXPECT_EQ(none.band_release()[0], 0.0);
}

TEST(PerBand, release_has_no_effect_and_periods_keep_the_state) {
    const EnvelopeSettings a{0.002, 0.050, 0.030, 3.0, Detector::PerBand};
    EnvelopeSettings b = a;
    // Only release and hold differ between the two limiters, so equal readouts on every sample
    // show that this detector uses neither.
    b.release = 0.800;
    b.hold = 0.0;
    EnvelopeLimiter one(kFs, 1, a);
    EnvelopeLimiter two(kFs, 1, b);
    const std::vector<double> x = test::music_mix(24000, kFs, 9, 2.0);
    for (double v : x) {
        const EnvelopeReadout ra = one.step(&v, 1, 0.5);
        const EnvelopeReadout rb = two.step(&v, 1, 0.5);
        ASSERT_EQ(ra.gain, rb.gain);
        ASSERT_EQ(ra.level, rb.level);
    }
    // Without a reduced gain, the equality after update() would also hold for a limiter that had
    // restarted at 1.
    ASSERT_LT(one.gain(), 1.0);
    const double gain = one.gain();
    EnvelopeSettings c = a;
    c.periods = 8.0;
    one.update(c);
    EXPECT_EQ(one.gain(), gain);
    // More periods mean a slower decay and so a larger coefficient: 8 periods in one against 3 in
    // two.
    EXPECT_GT(one.band_release()[0], two.band_release()[0]);
    // The band envelopes carried on: the next sample's level is not from rest.
    double zero = 0.0;
    EXPECT_GT(one.step(&zero, 1, 0.5).level, 0.1);
}

TEST(EnvelopeLimiter, detector_kind_change_restarts_from_rest) {
    for (const Detector from : test::kDetectors) {
        EnvelopeSettings s{0.001, 0.2, 0.05, 3.0, from};
        EnvelopeLimiter env(kFs, 2, s);
        const std::vector<double> x = test::sine(200.0, kFs, 1.5, 4800);
        for (double v : x) {
            const double frame[2] = {v, v};
            env.step(frame, 2, 0.5);
        }
        ASSERT_LT(env.gain(), 1.0);
        s.detector = from == Detector::PeakHold ? Detector::PerBand : Detector::PeakHold;
        env.update(s);
        EXPECT_EQ(env.gain(), 1.0);
        const double silent[2] = {0.0, 0.0};
        // A silent frame exposes leftovers: a detector at rest reads 0 at once, whereas a
        // surviving hold or band envelope would still report the sine.
        const EnvelopeReadout r = env.step(silent, 2, 0.5);
        EXPECT_EQ(r.level, 0.0);
        EXPECT_EQ(r.gain, 1.0);
        EXPECT_EQ(r.low + r.mid + r.high, 0.0);
    }
}

TEST(PerBand, reports_the_bands_of_the_loudest_channel) {
    EnvelopeLimiter env(kFs, 2, EnvelopeSettings{0.003, 0.15, 0.03, 3.0, Detector::PerBand});
    // A separate detector fed only the right channel serves as the reference. It needs the
    // limiter's release coefficients before its first step, and both must see the same samples in
    // lockstep for exact equality.
    BandDetector right(kFs);
    right.set_release(env.band_release());
    const std::vector<double> x = test::sine(500.0, kFs, 0.7, 9600);
    for (double v : x) {
        const double frame[2] = {0.0, v};
        const EnvelopeReadout r = env.step(frame, 2, 1.0);
        const BandLevels b = right.step(v);
        ASSERT_EQ(r.low, b.low);
        ASSERT_EQ(r.mid, b.mid);
        ASSERT_EQ(r.high, b.high);
        ASSERT_EQ(r.level, b.low + b.mid + b.high);
    }
    // The band envelope outlives the tone, so one silent frame still shows the 500 Hz sine in the
    // mid band. The temporary vector lives until the full expression ends, which keeps data()
    // valid during step().
    EXPECT_GT(env.step(std::vector<double>{0.0, 0.0}.data(), 2, 1.0).mid, 0.6);
}

}  // namespace
}  // namespace sorn::dsp
