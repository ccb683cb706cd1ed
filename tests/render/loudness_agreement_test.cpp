// The tool's own loudness meter against libebur128, the reference meter, on
// real signals: every figure the report prints must come out the same, to
// its last printed digit and far beyond.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "loudness.h"
#include "sorn/tools/demo_signal.h"

namespace {

using sorn::render::Loudness;
using sorn::render::LoudnessMeter;

enum class Signal { Music, PinkNoise, SilenceWithBurst, QuietRamp };

struct Case {
    Signal signal;
    int rate;
    int channels;
};

const char* name_of(Signal s) {
    switch (s) {
        case Signal::Music: return "music";
        case Signal::PinkNoise: return "pink_noise";
        case Signal::SilenceWithBurst: return "silence_with_burst";
        case Signal::QuietRamp: return "quiet_ramp";
    }
    return "";
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << name_of(c.signal) << ", " << c.rate << " Hz, " << c.channels << " ch";
}

// Interleaved frames of the case's signal, 13.37 s: a length that ends
// mid-block, so the windows ending at the last frame count too.
std::vector<float> make_signal(const Case& c) {
    const auto ch = static_cast<std::size_t>(c.channels);
    const auto frames = static_cast<std::size_t>(13.37 * c.rate);
    std::vector<float> out(frames * ch, 0.0f);
    std::mt19937 rng(7);
    std::normal_distribution<float> white(0.0f, 1.0f);
    switch (c.signal) {
        case Signal::Music: {
            // The demo's music, read at the case's rate, growing louder and
            // quieter by the second for a range worth the name.
            const sorn::tools::DemoClip clip = sorn::tools::make_demo_clip();
            for (std::size_t i = 0; i < frames; ++i) {
                const std::size_t second = i / static_cast<std::size_t>(c.rate);
                const float gain = 0.2f + 0.25f * static_cast<float>(second % 4);
                for (std::size_t j = 0; j < ch; ++j) {
                    const auto& plane = j == 0 ? clip.left : clip.right;
                    out[i * ch + j] = gain * plane[i % plane.size()];
                }
            }
            break;
        }
        case Signal::PinkNoise: {
            // White noise through a -3 dB/octave filter, per channel.
            for (std::size_t j = 0; j < ch; ++j) {
                double b[7] = {};
                for (std::size_t i = 0; i < frames; ++i) {
                    const double w = white(rng);
                    b[0] = 0.99886 * b[0] + w * 0.0555179;
                    b[1] = 0.99332 * b[1] + w * 0.0750759;
                    b[2] = 0.96900 * b[2] + w * 0.1538520;
                    b[3] = 0.86650 * b[3] + w * 0.3104856;
                    b[4] = 0.55000 * b[4] + w * 0.5329522;
                    b[5] = -0.7616 * b[5] - w * 0.0168980;
                    const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
                    b[6] = w * 0.115926;
                    out[i * ch + j] = static_cast<float>(0.05 * pink);
                }
            }
            break;
        }
        case Signal::SilenceWithBurst: {
            // 0.7 s of a 1 kHz tone and noise, 5 s in; digital silence around it.
            const auto from = static_cast<std::size_t>(5.0 * c.rate);
            const auto to = from + static_cast<std::size_t>(0.7 * c.rate);
            for (std::size_t i = from; i < to; ++i) {
                const double t = static_cast<double>(i) / c.rate;
                for (std::size_t j = 0; j < ch; ++j) {
                    out[i * ch + j] =
                        static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t)) +
                        0.05f * white(rng);
                }
            }
            break;
        }
        case Signal::QuietRamp: {
            // Noise fading in from -100 dBFS: blocks on both sides of the
            // absolute gate, and a relative gate that bites.
            for (std::size_t i = 0; i < frames; ++i) {
                const double db =
                    -100.0 + 90.0 * static_cast<double>(i) / static_cast<double>(frames);
                const auto gain = static_cast<float>(std::pow(10.0, db / 20.0));
                for (std::size_t j = 0; j < ch; ++j) {
                    out[i * ch + j] = gain * white(rng);
                }
            }
            break;
        }
    }
    return out;
}

// Fed in uneven pieces, so that the pieces and the 100 ms blocks fall apart.
template <typename Add>
void feed(const std::vector<float>& samples, std::size_t ch, Add add) {
    const std::size_t pieces[] = {4801, 997, 32768, 1};
    const std::size_t frames = samples.size() / ch;
    std::size_t at = 0;
    for (std::size_t k = 0; at < frames; ++k) {
        const std::size_t n = std::min(pieces[k % 4], frames - at);
        add(samples.data() + at * ch, n);
        at += n;
    }
}

double finite_or_minus_inf(double v) {
    return std::isfinite(v) ? v : -std::numeric_limits<double>::infinity();
}

// libebur128's figures for the stream, the maxima read every 100 ms and at
// the last frame as the report defines them.
Loudness reference(const std::vector<float>& samples, const Case& c) {
    const auto ch = static_cast<std::size_t>(c.channels);
    ebur128_state* st =
        ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate),
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S);
    const auto hop = static_cast<std::size_t>((c.rate + 5) / 10);
    Loudness r;
    r.max_momentary = -std::numeric_limits<double>::infinity();
    r.max_short_term = r.max_momentary;
    const std::size_t frames = samples.size() / ch;
    auto read_windows = [&] {
        double m = 0.0;
        double s = 0.0;
        ebur128_loudness_momentary(st, &m);
        ebur128_loudness_shortterm(st, &s);
        r.max_momentary = std::max(r.max_momentary, finite_or_minus_inf(m));
        r.max_short_term = std::max(r.max_short_term, finite_or_minus_inf(s));
    };
    std::size_t at = 0;
    for (; at + hop <= frames; at += hop) {
        ebur128_add_frames_float(st, samples.data() + at * ch, hop);
        read_windows();
    }
    if (at < frames) {
        ebur128_add_frames_float(st, samples.data() + at * ch, frames - at);
        read_windows();
    }
    double v = 0.0;
    ebur128_loudness_global(st, &v);
    r.integrated = finite_or_minus_inf(v);
    ebur128_loudness_range(st, &v);
    r.range = std::isfinite(v) ? v : 0.0;
    ebur128_destroy(&st);
    return r;
}

std::string printed(double v, int decimals) {
    if (!std::isfinite(v)) {
        return "-inf";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Equal as the report prints it, and within a ten-millionth of a LU besides (a
// figure on the edge of a printed digit could round either way by chance,
// but not drift).
void expect_same(double ours, double theirs, int decimals, const char* what) {
    EXPECT_EQ(printed(ours, decimals), printed(theirs, decimals)) << what;
    if (std::isfinite(theirs)) {
        EXPECT_NEAR(ours, theirs, 1e-7) << what;
    } else {
        EXPECT_EQ(ours, theirs) << what;
    }
}

class LoudnessAgreement : public testing::TestWithParam<Case> {};

TEST_P(LoudnessAgreement, every_figure_equals_libebur128s) {
    const Case c = GetParam();
    const std::vector<float> samples = make_signal(c);
    const auto ch = static_cast<std::size_t>(c.channels);
    LoudnessMeter meter(ch, c.rate);
    feed(samples, ch, [&](const float* p, std::size_t n) { meter.add(p, n); });
    const Loudness ours = meter.result();
    const Loudness theirs = reference(samples, c);
    expect_same(ours.integrated, theirs.integrated, 2, "integrated");
    expect_same(ours.range, theirs.range, 1, "range");
    expect_same(ours.max_short_term, theirs.max_short_term, 2, "short-term maximum");
    expect_same(ours.max_momentary, theirs.max_momentary, 2, "momentary maximum");
    if (c.signal == Signal::Music) {
        EXPECT_GT(theirs.range, 2.0) << "the range is measured on something that moves";
    }
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Signal s :
         {Signal::Music, Signal::PinkNoise, Signal::SilenceWithBurst, Signal::QuietRamp}) {
        for (const int rate : {44100, 48000, 96000}) {
            for (const int channels : {1, 2}) {
                all.push_back({s, rate, channels});
            }
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudnessAgreement, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& p) {
                             const Case& c = p.param;
                             return std::string(name_of(c.signal)) + "_" + std::to_string(c.rate) +
                                    "_Hz_" + std::to_string(c.channels) + "_ch";
                         });

// Shorter than one block, one window, and exactly whole blocks: the edges of
// the block arithmetic.
TEST(LoudnessAgreement, short_streams_and_whole_blocks_agree_too) {
    for (const double seconds : {0.05, 0.35, 0.4, 2.95, 3.0, 4.0}) {
        Case c{Signal::PinkNoise, 48000, 2};
        std::vector<float> samples = make_signal(c);
        samples.resize(static_cast<std::size_t>(seconds * 48000) * 2);
        LoudnessMeter meter(2, 48000);
        feed(samples, 2, [&](const float* p, std::size_t n) { meter.add(p, n); });
        const Loudness ours = meter.result();
        const Loudness theirs = reference(samples, c);
        SCOPED_TRACE(seconds);
        expect_same(ours.integrated, theirs.integrated, 2, "integrated");
        expect_same(ours.range, theirs.range, 1, "range");
        expect_same(ours.max_short_term, theirs.max_short_term, 2, "short-term maximum");
        expect_same(ours.max_momentary, theirs.max_momentary, 2, "momentary maximum");
    }
}

}  // namespace
