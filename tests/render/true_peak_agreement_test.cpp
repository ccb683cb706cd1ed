// The tools' own true-peak meter, which sorn-render reports, against the
// ideal reading (the whole signal upsampled 16x through its spectrum) and
// against libebur128's 4x meter: on music (the demo, whose differenced-noise
// hats crowd the Nyquist frequency) and on sines that start and stop at
// full amplitude, near the Nyquist frequency, where oversampling filters
// part ways. Ours must come nearer the ideal than the library everywhere.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sorn/tools/demo_signal.h"
#include "sorn/tools/true_peak_meter.h"
#include "support/ideal_true_peak.h"

namespace {

struct Planes {
    int rate = 48000;
    std::vector<float> left, right;
};

double db(double linear) {
    return 20.0 * std::log10(linear);
}

double ours_dbtp(const Planes& p) {
    sorn::tools::TruePeakMeter meter(2);
    const float* planes[2] = {p.left.data(), p.right.data()};
    meter.process(planes, p.left.size());
    meter.finish();
    return meter.peak_dbtp();
}

double library_dbtp(const Planes& p) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(p.rate), EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < p.left.size(); ++i) {
        interleaved.push_back(p.left[i]);
        interleaved.push_back(p.right[i]);
    }
    // Silence after the signal, so that its filter's tail is run out too.
    interleaved.resize(interleaved.size() + 2 * 64, 0.0f);
    ebur128_add_frames_float(st, interleaved.data(), interleaved.size() / 2);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double v = 0.0;
        ebur128_true_peak(st, c, &v);
        peak = std::max(peak, v);
    }
    ebur128_destroy(&st);
    return db(peak);
}

Planes sine(int rate, double hz, double phase) {
    Planes p;
    p.rate = rate;
    for (int i = 0; i < rate / 2; ++i) {
        const auto x =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate + phase));
        p.left.push_back(x);
        p.right.push_back(-x);
    }
    return p;
}

TEST(TruePeakAgreement, the_demo_reads_nearer_the_ideal_than_the_library) {
    const sorn::tools::DemoClip clip = sorn::tools::make_demo_clip();
    Planes p;
    p.rate = static_cast<int>(clip.sample_rate);
    p.left = clip.left;
    p.right = clip.right;
    const double ideal = db(sorn::test::ideal_true_peak({p.left, p.right}));
    const double ours = ours_dbtp(p);
    // Measured: ours within 0.01 dB of the ideal, the library 1.05 dB below.
    EXPECT_NEAR(ours, ideal, 0.05);
    EXPECT_LT(std::fabs(ours - ideal), std::fabs(library_dbtp(p) - ideal));
}

// The library's filter over-reads some of these by 0.2 dB and under-reads
// others by 0.6 dB; ours stays within 0.05 dB of the ideal, though the
// steps at either end ring up to the Nyquist frequency, beyond the flat band.
TEST(TruePeakAgreement, sines_near_the_nyquist_frequency_read_as_the_ideal) {
    struct Case {
        int rate;
        double hz;
        double phase;
    };
    const Case cases[] = {
        {48000, 997.0, 0.3},   {48000, 12000.0, std::numbers::pi / 4},
        {48000, 16000.0, 0.5}, {48000, 18000.0, 0.7},
        {48000, 19997.0, 0.0}, {48000, 20000.0, 0.9},
        {44100, 19000.0, 0.4}, {44100, 20000.0, 1.1},
        {96000, 40000.0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        const Planes p = sine(c.rate, c.hz, c.phase);
        const double ours = ours_dbtp(p);
        const double library = library_dbtp(p);
        const double ideal = db(sorn::test::ideal_true_peak({p.left, p.right}));
        EXPECT_NEAR(ours, ideal, 0.05);
        EXPECT_LE(std::fabs(ours - ideal), std::fabs(library - ideal) + 0.01);
    }
}

}  // namespace
