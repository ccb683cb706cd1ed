// The true-peak meter against readings whose answer is known: sines whose
// samples miss their crests, the filter's own coefficients, and the tail.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "sorn/tools/true_peak_meter.h"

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
    // The filter is centred about six inputs back: the interpolation around
    // the last samples only comes out once finish() feeds silence.
    const std::vector<float> x = {0.0f, 0.0f, 0.0f, 1.0f};
    TruePeakMeter meter(1);
    const float* planes[] = {x.data()};
    meter.process(planes, x.size());
    EXPECT_LT(meter.peak(), 0.2);
    meter.finish();
    EXPECT_DOUBLE_EQ(meter.peak(), 0.9721679687500);  // the largest coefficient
    meter.finish();                                   // a second call adds nothing
    EXPECT_DOUBLE_EQ(meter.peak(), 0.9721679687500);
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
    EXPECT_DOUBLE_EQ(meter.peak(), 0.5 * 0.9721679687500);

    meter.reset();
    EXPECT_EQ(meter.peak(), 0.0);
}

}  // namespace
