/*
 * Measures the filters and band levels of the detector by driving them with synthetic signals and
 * comparing the output with closed-form values. The checks build up from single second-order
 * sections to the quadrature pair and then the full detector, whose release coefficients come from
 * an EnvelopeLimiter through detector_for(). Every filter keeps state between step() calls, so
 * each check either runs long enough for the start-up transient to die out or begins from a new or
 * reset object. The last tests compare a used detector with an untouched copy to show when its
 * state returns to exact zero and when it must not.
 */
#include "sorn/dsp/band_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>
#include <vector>

#include "dsp_helpers.h"
#include "sorn/dsp/envelope_limiter.h"
#include "support/signals.h"

namespace sorn::dsp {
namespace {

using test::phasor;
using test::response;
constexpr double kPi = std::numbers::pi;

TEST(Biquad, butterworth_sections_measured_response) {
    constexpr double fs = 48000.0;
    for (double fc : {150.0, 1500.0}) {
        Biquad lp = Biquad::lowpass(fs, fc);
        Biquad hp = Biquad::highpass(fs, fc);
        // The lambda captures the filter by reference, so its state runs on through the one-second
        // drive. response() uses only the second half, which leaves the first half for settling.
        // At the cutoff a Butterworth section has gain sqrt(0.5), about 0.707.
        EXPECT_NEAR(std::abs(response([&](double x) { return lp.step(x); }, fc, fs)),
                    std::sqrt(0.5), 2e-3);
        EXPECT_NEAR(std::abs(response([&](double x) { return hp.step(x); }, fc, fs)),
                    std::sqrt(0.5), 2e-3);
        // Starts above any gain expected here, so the first frequency always has something to fall
        // below.
        double previous = 2.0;
        // Octave steps: for fc 150 they run from 18.75 to 9600 Hz, for fc 1500 from 187.5 to 12000
        // Hz. The filter is rebuilt at each one so that no state carries over from the previous
        // tone.
        for (double f = fc / 8.0; f < 16000.0; f *= 2.0) {
            lp = Biquad::lowpass(fs, fc);
            const double g = std::abs(response([&](double x) { return lp.step(x); }, f, fs));
            EXPECT_LT(g, previous) << "fc " << fc << " f " << f;
            previous = g;
        }
        lp = Biquad::lowpass(fs, fc);
        hp = Biquad::highpass(fs, fc);
        EXPECT_NEAR(std::abs(response([&](double x) { return lp.step(x); }, fc / 20.0, fs)), 1.0,
                    1e-3);
        EXPECT_NEAR(std::abs(response([&](double x) { return hp.step(x); }, fc * 10.0, fs)), 1.0,
                    1e-3);
    }
}

struct RateFreq {
    double fs;
    double freq;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RateFreq.
void PrintTo(const RateFreq& c, std::ostream* os) {
    *os << c.fs << " Hz, tone " << c.freq << " Hz";
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names. The casts
// drop fractions, so {44100, 20} gives 44100Hz_20Hz, and two tones at one rate that differ only
// after the decimal point would clash.
std::string rate_freq_name(const ::testing::TestParamInfo<RateFreq>& tp) {
    return std::to_string(static_cast<int>(tp.param.fs)) + "Hz_" +
           std::to_string(static_cast<int>(tp.param.freq)) + "Hz";
}

class HilbertQuadrature : public ::testing::TestWithParam<RateFreq> {};

// Both chains keep the magnitude and stay 90° apart across the band.
TEST_P(HilbertQuadrature, measured_phase_difference_is_90_degrees) {
    const auto [fs, freq] = GetParam();
    HilbertPair h(fs);
    // Two seconds, of which the first is settling time and the second is measured. Even the 15 Hz
    // tone then has 15 periods in the window.
    const auto frames = static_cast<std::size_t>(2.0 * fs);
    const std::vector<double> x = test::sine(freq, fs, 1.0, frames);
    std::vector<double> a(frames);
    std::vector<double> b(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const HilbertPair::Output o = h.step(x[n]);
        a[n] = o.a;
        b[n] = o.b;
    }
    const std::complex<double> za = phasor(a, freq, fs, frames / 2, frames);
    const std::complex<double> zb = phasor(b, freq, fs, frames / 2, frames);
    EXPECT_NEAR(std::abs(za), 1.0, 2e-3);
    EXPECT_NEAR(std::abs(zb), 1.0, 2e-3);
    // Dividing the phasors cancels the phase shift the two chains share and leaves only their
    // difference. fabs accepts either chain as the leading one.
    const double degrees = std::fabs(std::arg(za / zb)) * 180.0 / kPi;
    EXPECT_NEAR(degrees, 90.0, 0.15);
}

// The lowest tone at each rate is the edge that lower_edge() reports for it: 20 Hz at 44100, 15 Hz
// at 48000 and 96000.
INSTANTIATE_TEST_SUITE_P(RatesAndFrequencies, HilbertQuadrature,
                         ::testing::Values(RateFreq{44100, 20}, RateFreq{44100, 100},
                                           RateFreq{44100, 1000}, RateFreq{44100, 10000},
                                           RateFreq{44100, 18000}, RateFreq{48000, 15},
                                           RateFreq{48000, 60}, RateFreq{48000, 5000},
                                           RateFreq{48000, 18000}, RateFreq{96000, 15},
                                           RateFreq{96000, 440}, RateFreq{96000, 18000}),
                         rate_freq_name);

TEST(HilbertPair, lower_band_edge_depends_on_the_rate) {
    EXPECT_EQ(HilbertPair::lower_edge(44100.0), 20.0);
    EXPECT_EQ(HilbertPair::lower_edge(48000.0), 15.0);
    EXPECT_EQ(HilbertPair::lower_edge(96000.0), 15.0);
}

// The limiter is built only to turn periods into the three band release coefficients. With periods
// 3 the release times are 3/20, 3/150 and 3/1500 s, that is 150, 20 and 2 ms.
BandDetector detector_for(double fs, double periods) {
    EnvelopeLimiter env(fs, 1, EnvelopeSettings{0.003, 0.15, 0.03, periods, Detector::PerBand});
    BandDetector d(fs);
    d.set_release(env.band_release());
    return d;
}

class SteadyTone : public ::testing::TestWithParam<RateFreq> {};

// The two crossovers' magnitudes add up to 1 and the analytic magnitude of a
// tone is flat, so the band sum of a steady sine is its amplitude.
TEST_P(SteadyTone, band_sum_is_the_amplitude_with_little_ripple) {
    const auto [fs, freq] = GetParam();
    const double amplitude = 0.6;
    BandDetector d = detector_for(fs, 3.0);
    const auto frames = static_cast<std::size_t>(1.5 * fs);
    const std::vector<double> x = test::sine(freq, fs, amplitude, frames);
    double lo = 1e9;
    double hi = 0.0;
    for (std::size_t n = 0; n < frames; ++n) {
        const BandLevels b = d.step(x[n]);
        // Only the last quarter counts, after the filters and envelopes have settled. At 48 kHz
        // that is the final 18000 of 72000 samples, or 15 periods of the 40 Hz tone.
        if (n >= frames - frames / 4) {
            const double sum = b.low + b.mid + b.high;
            lo = std::min(lo, sum);
            hi = std::max(hi, sum);
        }
    }
    // Together the two checks bound every sample in the window: with amplitude 0.6 the peak is
    // within 0.006 of it and the lowest sum stays above 0.588.
    EXPECT_NEAR(hi, amplitude, 0.01 * amplitude);
    EXPECT_LT(hi - lo, 0.01 * amplitude);
}

INSTANTIATE_TEST_SUITE_P(RatesAndFrequencies, SteadyTone,
                         ::testing::Values(RateFreq{44100, 40}, RateFreq{44100, 150},
                                           RateFreq{44100, 500}, RateFreq{44100, 1500},
                                           RateFreq{44100, 8000}, RateFreq{48000, 40},
                                           RateFreq{48000, 300}, RateFreq{48000, 3000},
                                           RateFreq{48000, 15000}, RateFreq{96000, 40},
                                           RateFreq{96000, 700}, RateFreq{96000, 12000}),
                         rate_freq_name);

TEST(BandDetector, tones_land_in_their_bands) {
    struct Case {
        double freq;
        double low;
        double mid;
        double high;
    };
    // 500 Hz sits almost entirely in the mid band; at a crossover the
    // neighbouring bands share the tone evenly.
    const Case cases[] = {
        {500.0, 0.01, 0.98, 0.01}, {150.0, 0.5, 0.5, 0.0}, {1500.0, 0.0, 0.5, 0.5}};
    for (const Case& c : cases) {
        BandDetector d = detector_for(48000.0, 3.0);
        const std::vector<double> x = test::sine(c.freq, 48000.0, 1.0, 48000);
        // Overwritten on each sample, so the comparison sees only the settled levels after one
        // second.
        BandLevels b{};
        for (double v : x) {
            b = d.step(v);
        }
        EXPECT_NEAR(b.low, c.low, 0.015) << c.freq;
        EXPECT_NEAR(b.mid, c.mid, 0.015) << c.freq;
        EXPECT_NEAR(b.high, c.high, 0.015) << c.freq;
    }
}

struct ReleaseCase {
    int band;
    double tone;
    double seconds;  // periods / band frequency with periods 2
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << "band " << c.band << ", tone " << c.tone << " Hz, " << c.seconds << " s";
}

class BandRelease : public ::testing::TestWithParam<ReleaseCase> {};

// After a tone stops, its band envelope falls with periods / f.
TEST_P(BandRelease, envelope_falls_with_periods_over_band_frequency) {
    const ReleaseCase c = GetParam();
    constexpr double fs = 48000.0;
    BandDetector d = detector_for(fs, 2.0);
    std::vector<double> x = test::sine(c.tone, fs, 1.0, 48000);
    // Silence follows the one-second tone for six release times, well past the second measuring
    // point at three.
    x.resize(x.size() + static_cast<std::size_t>(6.0 * c.seconds * fs), 0.0);
    std::vector<double> env(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const BandLevels b = d.step(x[n]);
        env[n] = c.band == 0 ? b.low : (c.band == 1 ? b.mid : b.high);
    }
    const std::size_t stop = 48000;
    // The first point lies one release time after the stop rather than at it, so that the band
    // filters' own ringing has faded and the envelope alone sets the slope.
    const auto n1 = stop + static_cast<std::size_t>(c.seconds * fs);
    const auto n2 = stop + static_cast<std::size_t>(3.0 * c.seconds * fs);
    // An exponential fall gives env[n1] / env[n2] = exp(dt / tau), solved here for tau. For band 0
    // the points are 0.2 s apart, so a ratio of e squared yields 0.1 s. The tone's level cancels
    // out.
    const double tau = static_cast<double>(n2 - n1) / fs / std::log(env[n1] / env[n2]);
    EXPECT_NEAR(tau, c.seconds, 0.01 * c.seconds);
}

// No name generator is given, so the cases are numbered and PrintTo supplies the readable
// description.
INSTANTIATE_TEST_SUITE_P(Bands, BandRelease,
                         ::testing::Values(ReleaseCase{0, 60.0, 0.1},
                                           ReleaseCase{1, 500.0, 2.0 / 150.0},
                                           ReleaseCase{2, 5000.0, 2.0 / 1500.0}));

TEST(BandDetector, silence_stays_at_zero_and_reset_returns_to_rest) {
    BandDetector d = detector_for(44100.0, 3.0);
    for (int n = 0; n < 1000; ++n) {
        const BandLevels b = d.step(0.0);
        ASSERT_EQ(b.low + b.mid + b.high, 0.0);
    }
    // Taken after silence only, so it holds the rest state together with the release coefficients.
    const BandDetector fresh = d;
    for (double v : test::noise(2000, 3, 1.0)) {
        d.step(v);
    }
    d.reset();
    // reset() clears the signal state but must keep the configured release.
    EXPECT_EQ(d.release(), fresh.release());
    BandDetector copy = fresh;
    for (double v : test::noise(500, 8, 1.0)) {
        const BandLevels a = d.step(v);
        const BandLevels b = copy.step(v);
        ASSERT_EQ(a.low, b.low);
        ASSERT_EQ(a.mid, b.mid);
        ASSERT_EQ(a.high, b.high);
    }
}

// After a loud burst, silence must bring every filter state and envelope to
// exact zero rather than through subnormal values (no band value is ever
// subnormal): the detector then behaves bit for bit as a fresh one. A tail at −300 dB is far above
// the snap level and must keep its states (the reference chain match covers its bits).
TEST(BandDetector, a_silent_tail_after_a_burst_snaps_to_exact_rest) {
    struct Case {
        double fs;
        double periods;
    };
    for (const Case c : {Case{48000.0, 3.0}, Case{44100.0, 0.5}, Case{96000.0, 8.0}}) {
        SCOPED_TRACE(c.fs);
        BandDetector d = detector_for(c.fs, c.periods);
        const BandDetector fresh = d;
        for (double v : test::noise(static_cast<std::size_t>(0.3 * c.fs), 5, 1.0)) {
            d.step(8.0 * v);
        }
        EXPECT_FALSE(d.at_rest());
        // The slowest states fall by e every periods / 20 Hz (the low band's
        // envelope) or within 0.1 s (the Hilbert chains' lowest section); 80
        // of those take them from 8 to far under 1e-30.
        const auto tail = static_cast<std::size_t>(80.0 * std::max(c.periods / 20.0, 0.1) * c.fs);
        std::size_t rest_at = 0;
        for (std::size_t n = 0; n < tail; ++n) {
            const BandLevels b = d.step(0.0);
            for (double v : {b.low, b.mid, b.high}) {
                ASSERT_TRUE(v == 0.0 || std::fpclassify(v) == FP_NORMAL)
                    << "sample " << n << ": " << v;
            }
            // Zero doubles as "not found yet", so the zero-level check runs once, at the first
            // sample that reports rest.
            if (rest_at == 0 && d.at_rest()) {
                rest_at = n;
                EXPECT_EQ(b.low + b.mid + b.high, 0.0);
            }
        }
        ASSERT_TRUE(d.at_rest());
        BandDetector copy = fresh;
        // Comparing bit patterns also tells -0.0 from 0.0, which a plain equality would let
        // through, so a leftover negative zero that reached a level would show.
        for (double v : test::burst(200.0, c.fs, 1e-3, 100, 2000, 4000)) {
            const BandLevels a = d.step(v);
            const BandLevels b = copy.step(v);
            ASSERT_EQ(test::bits(a.low), test::bits(b.low));
            ASSERT_EQ(test::bits(a.mid), test::bits(b.mid));
            ASSERT_EQ(test::bits(a.high), test::bits(b.high));
        }
    }
}

TEST(BandDetector, a_minus_300_db_tail_keeps_its_states) {
    BandDetector d = detector_for(48000.0, 3.0);
    for (double v : test::noise(20000, 6, 1.0)) {
        d.step(v);
    }
    // An amplitude of 1e-15 is −300 dB. The bound of 1e-17 sits a factor of 100 below it, so the
    // sum may dip with the noise but may not collapse to zero.
    for (double v : test::noise(200000, 7, 1e-15)) {
        const BandLevels b = d.step(v);
        ASSERT_GT(b.low + b.mid + b.high, 1e-17);
    }
    EXPECT_FALSE(d.at_rest());
}

}  // namespace
}  // namespace sorn::dsp
