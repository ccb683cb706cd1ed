// The tools' own true-peak meter against libebur128's, on music (the demo)
// and on the sines near the Nyquist frequency where oversampling filters part
// ways. sorn-render reports the tools' meter (the recommendation's own
// filter, at a fifth of the library's cost), so the two must agree.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sorn/tools/demo_signal.h"
#include "sorn/tools/true_peak_meter.h"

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

TEST(TruePeakAgreement, the_demo_reads_alike) {
    const sorn::tools::DemoClip clip = sorn::tools::make_demo_clip();
    Planes p;
    p.rate = static_cast<int>(clip.sample_rate);
    p.left = clip.left;
    p.right = clip.right;
    EXPECT_NEAR(ours_dbtp(p), library_dbtp(p), 0.1);
}

// Up to 12 kHz the two read the crest alike. Nearer the Nyquist frequency
// their filters part: the recommendation's coefficients over-read there (by
// 0.65 dB at 20 kHz of 48 kHz, 1.1 dB at 20 kHz of 44.1 kHz), the library's
// by a different amount, and at 96 kHz the library oversamples only 2x.
// Neither under-reads the crest by more than 0.2 dB.
TEST(TruePeakAgreement, sines_near_the_nyquist_frequency_read_alike_within_their_filters) {
    struct Case {
        int rate;
        double hz;
        double phase;
        double agree_db;  // largest difference between the two
    };
    const Case cases[] = {
        {48000, 997.0, 0.3, 0.02},   {48000, 12000.0, std::numbers::pi / 4, 0.1},
        {48000, 16000.0, 0.5, 0.2},  {48000, 18000.0, 0.7, 0.3},
        {48000, 19997.0, 0.0, 0.3},  {48000, 20000.0, 0.9, 0.3},
        {44100, 19000.0, 0.4, 0.2},  {44100, 20000.0, 1.1, 0.3},
        {96000, 40000.0, 0.2, 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        const Planes p = sine(c.rate, c.hz, c.phase);
        const double ours = ours_dbtp(p);
        const double library = library_dbtp(p);
        EXPECT_NEAR(ours, library, c.agree_db);
        // The sine's own crest is 0.5, -6.02 dBTP.
        EXPECT_GE(ours, db(0.5) - 0.2);
        EXPECT_GE(library, db(0.5) - 0.2);
    }
}

}  // namespace
