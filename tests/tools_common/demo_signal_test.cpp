// The demo is what a new user first hears limited: it must be the same on
// every run and actually give the limiter work at its default threshold.
#include <gtest/gtest.h>

#include <cmath>

#include "sorn/tools/demo_signal.h"

namespace {

using namespace sorn::tools;

TEST(DemoClip, is_ten_seconds_of_stereo_at_48_kHz_and_the_same_every_time) {
    const DemoClip a = make_demo_clip();
    const DemoClip b = make_demo_clip();
    EXPECT_EQ(a.sample_rate, 48000.0);
    ASSERT_EQ(a.left.size(), DEMO_FRAMES);
    ASSERT_EQ(a.right.size(), DEMO_FRAMES);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NE(a.left, a.right);  // a stereo picture, not two copies
}

TEST(DemoClip, is_loud_with_peaks_over_the_default_threshold_throughout) {
    const DemoClip clip = make_demo_clip();
    const double threshold = std::pow(10.0, -1.5 / 20.0);
    float peak = 0.0f;
    double energy = 0.0;
    int seconds_with_overs = 0;
    for (std::size_t second = 0; second < 10; ++second) {
        bool over = false;
        for (std::size_t i = second * 48000; i < (second + 1) * 48000; ++i) {
            for (float v : {clip.left[i], clip.right[i]}) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
                energy += static_cast<double>(v) * static_cast<double>(v);
                over = over || static_cast<double>(std::fabs(v)) > threshold;
            }
        }
        seconds_with_overs += over ? 1 : 0;
    }
    EXPECT_EQ(peak, static_cast<float>(DEMO_PEAK));
    EXPECT_GE(seconds_with_overs, 8);
    const double rms_db = 10.0 * std::log10(energy / (2.0 * DEMO_FRAMES));
    EXPECT_GT(rms_db, -16.0);  // mastered loud, not a quiet sketch
    EXPECT_LT(rms_db, -4.0);   // with the crests of real drums
}

}  // namespace
