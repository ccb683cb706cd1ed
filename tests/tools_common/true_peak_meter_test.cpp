// The true-peak meter against readings whose answer is known: sines whose
// samples miss their crests, the ideal (FFT-upsampled) reading of music,
// noise and sines near the Nyquist frequency, impulses and the tail; and
// its memory, fixed however long the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "sorn/tools/demo_signal.h"
#include "sorn/tools/true_peak_meter.h"
#include "support/allocation_counter.h"
#include "support/ideal_true_peak.h"
#include "support/seeded.h"

namespace {

using sorn::tools::TruePeakMeter;

// A steady sine, faded in and out over `fade` samples so that no step at
// either end rings through the interpolation filter.
std::vector<float> sine(double cycles_per_sample, double phase_degrees, double amplitude,
                        std::size_t n, std::size_t fade = 0) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double g = 1.0;
        const std::size_t edge = std::min(i, n - 1 - i);
        if (edge < fade) {
            g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) /
                                     static_cast<double>(fade));
        }
        x[i] = static_cast<float>(
            g * amplitude *
            std::sin(2.0 * std::numbers::pi * cycles_per_sample * static_cast<double>(i) +
                     phase_degrees * std::numbers::pi / 180.0));
    }
    return x;
}

double measure(const std::vector<float>& x) {
    TruePeakMeter meter(1);
    const float* planes[] = {x.data()};
    meter.process(planes, x.size());
    meter.finish();
    return meter.peak_dbtp();
}

double sample_peak_db(const std::vector<float>& x) {
    float m = 0.0f;
    for (float v : x) {
        m = std::max(m, std::fabs(v));
    }
    return 20.0 * std::log10(static_cast<double>(m));
}

struct SineCase {
    double cycles_per_sample;
    double phase_degrees;
};

void PrintTo(const SineCase& c, std::ostream* os) {
    *os << c.cycles_per_sample << " cycles/sample, phase " << c.phase_degrees << " deg";
}

class TruePeakOfSine : public ::testing::TestWithParam<SineCase> {};

// Sines of -6 dBFS read -6 dBTP within the recommendation's tolerance
// (+0.2 / -0.4 dB), wherever their samples fall on the crests.
TEST_P(TruePeakOfSine, reads_the_crest_between_samples) {
    const SineCase c = GetParam();
    const auto x = sine(c.cycles_per_sample, c.phase_degrees, 0.5, 48000, 4800);
    const double tp = measure(x);
    EXPECT_LE(tp, -6.02 + 0.2);
    EXPECT_GE(tp, -6.02 - 0.4);
}

INSTANTIATE_TEST_SUITE_P(Sines, TruePeakOfSine,
                         ::testing::Values(SineCase{0.25, 0.0}, SineCase{0.25, 45.0},
                                           SineCase{1.0 / 6.0, 60.0}, SineCase{0.125, 67.5},
                                           SineCase{0.1, 10.0}));

TEST(TruePeakMeter, full_scale_sine_at_quarter_rate_with_45_degrees_peaks_above_its_samples) {
    const auto x = sine(0.25, 45.0, 1.0, 4800, 480);
    EXPECT_NEAR(sample_peak_db(x), -3.01, 0.01);
    const double tp = measure(x);
    EXPECT_GT(tp, sample_peak_db(x) + 2.5);
    EXPECT_LE(tp, 0.2);
}

TEST(TruePeakMeter, impulse_at_the_end_is_found_only_once_the_tail_is_run_out) {
    // The filter is centred half its length back: the interpolation around
    // the last samples only comes out once finish() feeds silence.
    const std::vector<float> x = {0.0f, 0.0f, 0.0f, 1.0f};
    TruePeakMeter meter(1);
    const float* planes[] = {x.data()};
    meter.process(planes, x.size());
    EXPECT_LT(meter.peak(), 0.2);
    meter.finish();
    EXPECT_EQ(meter.peak(), 1.0);  // the sample itself is one of the points
    meter.finish();                // a second call adds nothing
    EXPECT_EQ(meter.peak(), 1.0);
}

// Each phase's coefficients sum to 1 (a constant reads as itself) and phase 0
// is the sample itself, so no reading falls below the sample peak.
TEST(TruePeakMeter, phases_pass_a_constant_and_the_first_is_the_sample) {
    for (std::size_t p = 0; p < TruePeakMeter::PHASES; ++p) {
        double sum = 0.0;
        for (std::size_t j = 0; j < TruePeakMeter::TAPS; ++j) {
            sum += static_cast<double>(TruePeakMeter::coefficient(p, j));
            if (p == 0) {
                EXPECT_EQ(TruePeakMeter::coefficient(0, j),
                          j == TruePeakMeter::TAPS / 2 - 1 ? 1.0f : 0.0f);
            }
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << p;
    }
}

TEST(TruePeakMeter, block_size_does_not_change_the_reading) {
    const auto left = sine(0.0371, 20.0, 0.9, 10007);
    const auto right = sine(0.2113, 70.0, 0.7, 10007);
    const float* whole[] = {left.data(), right.data()};
    TruePeakMeter reference(2);
    reference.process(whole, left.size());
    reference.finish();

    for (std::size_t block : {1u, 7u, 43u, 4096u}) {
        TruePeakMeter meter(2);
        for (std::size_t at = 0; at < left.size(); at += block) {
            const std::size_t n = std::min(block, left.size() - at);
            const float* planes[] = {left.data() + at, right.data() + at};
            meter.process(planes, n);
        }
        meter.finish();
        EXPECT_EQ(meter.peak(), reference.peak()) << "block " << block;
    }
}

// NaN and infinities count as silence, wherever they fall: scan, long
// filter and sample peak alike read the signal with zeros there.
TEST(TruePeakMeter, non_finite_samples_read_as_silence) {
    auto bad = sine(0.2113, 70.0, 0.7, 20000, 480);
    auto zeros = bad;
    const float values[] = {NAN, INFINITY, -INFINITY};
    for (std::size_t i = 0; i < 60; ++i) {
        const std::size_t at = 9000 + 37 * i;  // on and around the crests
        bad[at] = values[i % 3];
        zeros[at] = 0.0f;
    }
    EXPECT_EQ(measure(bad), measure(zeros));
    EXPECT_TRUE(std::isfinite(measure(bad)));
}

// A render loop meters per block: after construction nothing is allocated,
// so memory stays what it was however long the stream (here a minute of
// full-band music in odd blocks, many positions kept for the long filter).
TEST(TruePeakMeter, memory_is_fixed_at_construction) {
    const sorn::tools::DemoClip clip = sorn::tools::make_demo_clip();
    TruePeakMeter meter(2);
    const sorn::test::AllocationScope scope;
    for (int loop = 0; loop < 6; ++loop) {
        for (std::size_t at = 0; at < clip.left.size(); at += 999) {
            const std::size_t n = std::min<std::size_t>(999, clip.left.size() - at);
            const float* planes[] = {clip.left.data() + at, clip.right.data() + at};
            meter.process(planes, n);
        }
    }
    meter.finish();
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(meter.peak(), sorn::tools::DEMO_PEAK);
}

TEST(TruePeakMeter, each_channel_counts_and_silence_is_minus_infinity) {
    const std::vector<float> silent(64, 0.0f);
    std::vector<float> loud(64, 0.0f);
    loud[20] = -0.5f;
    TruePeakMeter meter(2);
    const float* planes[] = {silent.data(), silent.data()};
    meter.process(planes, 64);
    EXPECT_EQ(meter.peak_dbtp(), -INFINITY);

    const float* second[] = {silent.data(), loud.data()};
    meter.process(second, 64);
    meter.finish();
    EXPECT_EQ(meter.peak(), 0.5);

    meter.reset();
    EXPECT_EQ(meter.peak(), 0.0);
}

// Against the ideal reading, within 0.05 dB either way. The meter knows no
// sample rate: what a rate changes is where a signal lies against the
// Nyquist frequency, so the sines are given in Hz at each of the three rates,
// up to 0.45 of it, and the music and noise fill the band to the top.
struct IdealCase {
    std::string name;
    std::vector<std::vector<float>> channels;
};

void PrintTo(const IdealCase& c, std::ostream* os) {
    *os << c.name;
}

// A raised-cosine fade at both ends, so that the cut is no step.
void fade(std::vector<float>& x, std::size_t n) {
    for (std::size_t i = 0; i < n && i < x.size(); ++i) {
        const auto g =
            static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) /
                                                    static_cast<double>(n)));
        x[i] *= g;
        x[x.size() - 1 - i] *= g;
    }
}

// Three seconds of the demo from its loudest part, times `gain`, and when
// `clip` hard-clipped at full scale: a master pushed into a clipper, whose
// corners put energy up to the Nyquist frequency and overs between samples.
IdealCase demo_case(const std::string& name, float gain, bool clip) {
    const sorn::tools::DemoClip clip_ = sorn::tools::make_demo_clip();
    IdealCase c{name, {}};
    for (const std::vector<float>* side : {&clip_.left, &clip_.right}) {
        std::vector<float> x(side->begin() + 96000, side->begin() + 96000 + 130000);
        for (float& v : x) {
            v *= gain;
            if (clip) {
                v = std::clamp(v, -1.0f, 1.0f);
            }
        }
        fade(x, 64);
        c.channels.push_back(std::move(x));
    }
    return c;
}

// Through a 401-tap Blackman-windowed low-pass at 0.43 of the rate, as a
// recording's anti-alias filter would leave it: nothing above 0.45.
IdealCase band_limited(IdealCase c) {
    constexpr int HALF = 200;
    std::vector<double> h(2 * HALF + 1);
    for (int k = -HALF; k <= HALF; ++k) {
        const double u = 0.86 * k;
        const double sinc = k == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * k / HALF) +
                         0.08 * std::cos(2.0 * std::numbers::pi * k / HALF);
        h[static_cast<std::size_t>(k) + HALF] = 0.86 * sinc * w;
    }
    for (std::vector<float>& x : c.channels) {
        std::vector<float> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            double acc = 0.0;
            for (std::size_t j = 0; j < h.size(); ++j) {
                const std::size_t at = i + j;
                if (at >= static_cast<std::size_t>(HALF) && at - HALF < x.size()) {
                    acc += h[j] * static_cast<double>(x[at - HALF]);
                }
            }
            y[i] = static_cast<float>(acc);
        }
        x = std::move(y);
    }
    c.name += ", band-limited";
    return c;
}

// Pink noise (white noise through a -3 dB/octave filter), seeded.
IdealCase pink_case() {
    sorn::test::Seeded random(23);
    std::vector<float> x(130000);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (float& v : x) {
        const double white = 2.0 * random.unit() - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = static_cast<float>(0.1 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
        b6 = white * 0.115926;
    }
    fade(x, 64);
    return {"pink noise", {x}};
}

IdealCase sine_case(double hz, int rate, double phase) {
    auto x = sine(hz / rate, phase, 0.5, 65000, 4800);
    return {std::to_string(static_cast<int>(hz)) + " Hz at " + std::to_string(rate), {x}};
}

std::vector<IdealCase> ideal_cases() {
    std::vector<IdealCase> cases = {
        band_limited(demo_case("the demo", 1.0f, false)),
        band_limited(demo_case("the demo 12 dB louder, clipped", 4.0f, true)),
        pink_case(),
    };
    // The demo as made: its hats and crashes are differenced noise, strongest
    // at the Nyquist frequency itself, where ideal interpolation draws on
    // samples far beyond a short filter's span (a 64-tap one reads them
    // 0.47 dB low). Faded in, the reading rises all the way, so that the
    // positions kept for the long filter are many and must be pruned right.
    cases.push_back(demo_case("the demo, full band", 1.0f, false));
    cases.push_back(demo_case("the demo 12 dB louder, clipped, full band", 4.0f, true));
    {
        IdealCase faded = demo_case("the demo clipped, faded in, full band", 4.0f, true);
        for (std::vector<float>& x : faded.channels) {
            for (std::size_t i = 0; i < x.size(); ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(x.size());
                x[i] *= static_cast<float>(std::pow(10.0, -40.0 * (1.0 - t) / 20.0));
            }
        }
        cases.push_back(std::move(faded));
    }
    {
        IdealCase mono = demo_case("the demo in mono", 1.0f, false);
        for (std::size_t i = 0; i < mono.channels[0].size(); ++i) {
            mono.channels[0][i] = 0.5f * (mono.channels[0][i] + mono.channels[1][i]);
        }
        mono.channels.pop_back();
        cases.push_back(band_limited(std::move(mono)));
    }
    const struct {
        int rate;
        double hz;
    } sines[] = {{44100, 997},   {44100, 11025}, {44100, 15000}, {44100, 18000},
                 {44100, 19845}, {48000, 12000}, {48000, 18000}, {48000, 20000},
                 {48000, 21600}, {96000, 20000}, {96000, 40000}, {96000, 43200}};
    double phase = 0.0;
    for (const auto& s : sines) {
        phase += 37.0;
        cases.push_back(sine_case(s.hz, s.rate, phase));
    }
    return cases;
}

class TruePeakAgainstIdeal : public ::testing::TestWithParam<IdealCase> {};

TEST_P(TruePeakAgainstIdeal, reads_as_band_limited_interpolation_does) {
    const IdealCase& c = GetParam();
    TruePeakMeter meter(c.channels.size());
    std::vector<const float*> planes;
    for (const auto& x : c.channels) {
        planes.push_back(x.data());
    }
    meter.process(planes.data(), c.channels[0].size());
    meter.finish();
    const double ideal = 20.0 * std::log10(sorn::test::ideal_true_peak(c.channels));
    EXPECT_NEAR(meter.peak_dbtp(), ideal, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Signals, TruePeakAgainstIdeal, ::testing::ValuesIn(ideal_cases()),
                         [](const ::testing::TestParamInfo<IdealCase>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return n;
                         });

}  // namespace
