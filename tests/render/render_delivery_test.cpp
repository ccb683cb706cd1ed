// sorn-render delivering a file: dither when the float render becomes 16 or
// 24 bits, and sample-rate conversion before Sorn, driven as a user drives
// them and judged on the files written.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;
using nlohmann::json;

constexpr double LSB16 = 1.0 / 32768.0;

Spawned render(const std::vector<std::string>& args) {
    return spawn(SORN_RENDER_PATH, args);
}

Sound tone(double hz, double dbfs, double seconds, int rate = 48000) {
    Sound s;
    s.channels = 1;
    s.sample_rate = rate;
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        s.samples.push_back(static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    }
    return s;
}

// Power of a Blackman-Harris-windowed stretch of x at `hz` (Goertzel).
double power_at(const std::vector<double>& x, double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    const auto n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1.0);
        const double window = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) -
                              0.01168 * std::cos(3.0 * t);
        const double s0 = x[i] * window + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

class RenderDelivery : public ::testing::Test {
protected:
    TempDir dir;

    // The error of the 16-bit file against the float render of the same
    // input, in LSB.
    std::vector<double> error_lsb(const std::string& input, const std::vector<std::string>& extra) {
        const std::string f32 = dir / "float.wav";
        const std::string s16 = dir / "s16.wav";
        EXPECT_EQ(render({input, "-o", f32, "--force", "-q", "--format", "f32"}).status, 0);
        std::vector<std::string> args = {input, "-o", s16, "--force", "-q", "--format", "s16"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(render(args).status, 0);
        const Sound a = read_sound(f32);
        const Sound b = read_sound(s16);
        EXPECT_EQ(b.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        std::vector<double> e;
        for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
            e.push_back((static_cast<double>(b.samples[i]) - static_cast<double>(a.samples[i])) /
                        LSB16);
        }
        EXPECT_EQ(a.samples.size(), b.samples.size());
        return e;
    }

    std::vector<double> samples_of(const std::string& path) {
        const Sound s = read_sound(path);
        return {s.samples.begin(), s.samples.end()};
    }
};

double rms(const std::vector<double>& e) {
    double sum = 0.0;
    for (double v : e) {
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(e.size()));
}

// TPDF dither and rounding add up to 0.5 LSB RMS (1/12 + 2/12 of a step
// squared); rounding alone to 0.29 (1/12), where libsndfile's conversion
// (rounding down) gave 0.58. Shaped noise is louder in all, since it is
// pushed up the band.
TEST_F(RenderDelivery, error_against_the_float_render_has_the_power_of_its_dither) {
    const std::string in = dir / "music.wav";
    write_sound(in, loud_sound(2, 48000, 1.0, 0.9));
    const struct {
        std::vector<std::string> args;
        double low, high;
    } cases[] = {
        {{}, 0.48, 0.52},  // tpdf, the default for s16 from a float render
        {{"--dither", "tpdf"}, 0.48, 0.52},
        {{"--dither", "none"}, 0.27, 0.31},
        {{"--dither", "shaped"}, 0.8, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "default" : c.args[1]);
        const std::vector<double> e = error_lsb(in, c.args);
        EXPECT_GT(rms(e), c.low);
        EXPECT_LT(rms(e), c.high);
        const double worst = std::max(std::fabs(*std::min_element(e.begin(), e.end())),
                                      *std::max_element(e.begin(), e.end()));
        if (c.args.size() == 2 && c.args[1] == "none") {
            EXPECT_LE(worst, 0.5 + 1e-9);
        } else if (c.args.size() != 2 || c.args[1] != "shaped") {
            EXPECT_LT(worst, 1.5 + 1e-9);  // the dither's +-1 and the rounding's 0.5
        }
    }
}

// Full scale is 2^15 steps each way, as libsndfile reads it: a 16-bit input
// through a bypassed Sorn comes back bit for bit without dither, full-scale
// samples included.
TEST_F(RenderDelivery, without_dither_a_bypassed_16_bit_input_comes_back_bit_for_bit) {
    Sound s = loud_sound(2, 48000, 0.3, 1.0);
    s.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    s.samples[0] = 1.0f;
    s.samples[1] = -1.0f;
    write_sound(dir / "in16.wav", s);
    const Spawned r = render({dir / "in16.wav", "-o", dir / "out16.wav", "-q", "--set", "bypass=on",
                              "--dither", "none"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound in = read_sound(dir / "in16.wav");
    const Sound out = read_sound(dir / "out16.wav");
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_TRUE(in.samples == out.samples);
    EXPECT_EQ(out.samples[0], 32767.0f / 32768.0f);  // 1.0 clips to the top step
    EXPECT_EQ(out.samples[1], -1.0f);
}

// The shaped error's spectrum follows the filter's noise transfer: far below
// TPDF's flat floor where hearing is keenest (3-5 kHz, by about 17 dB), far
// above it at the top of the band (20-23 kHz, by about 17 dB).
TEST_F(RenderDelivery, shaped_dither_moves_the_noise_from_the_midrange_to_the_top_octave) {
    const std::string in = dir / "music.wav";
    write_sound(in, loud_sound(2, 48000, 1.0, 0.9));
    auto band_db = [&](const std::vector<std::string>& extra, double from_hz, double to_hz) {
        const std::vector<double> e = error_lsb(in, extra);
        std::vector<double> left;
        for (std::size_t i = 0; i < 32768; ++i) {
            left.push_back(e[2 * i]);
        }
        double sum = 0.0;
        for (int k = 0; k < 20; ++k) {
            sum += power_at(left, from_hz + (to_hz - from_hz) * k / 19.0, 48000);
        }
        return 10.0 * std::log10(sum / 20.0);
    };
    const std::vector<std::string> tpdf = {"--dither", "tpdf"};
    const std::vector<std::string> shaped = {"--dither", "shaped"};
    EXPECT_LT(band_db(shaped, 3000, 5000), band_db(tpdf, 3000, 5000) - 10.0);
    EXPECT_GT(band_db(shaped, 20000, 23000), band_db(tpdf, 20000, 23000) + 10.0);
}

// A -80 dBFS tone is 3.3 LSB high: rounding alone turns it into a staircase
// whose harmonics stand far above the floor; with TPDF dither none of them
// rises above the noise around it.
TEST_F(RenderDelivery, dither_leaves_no_harmonic_of_a_quiet_tone_above_the_noise) {
    const std::string in = dir / "tone.wav";
    write_sound(in, tone(1000.0, -80.0, 1.5));
    auto worst_harmonic = [&](const std::vector<std::string>& extra) {
        error_lsb(in, extra);  // renders s16.wav
        const std::vector<double> x = samples_of(dir / "s16.wav");
        const std::vector<double> stretch(x.begin() + 4800, x.begin() + 4800 + 65536);
        double worst = 0.0;
        for (int h = 2; h <= 10; ++h) {
            const double hz = 1000.0 * h;
            double harmonic = 0.0;
            for (double d = -3.0; d <= 3.0; d += 0.5) {
                harmonic = std::max(harmonic, power_at(stretch, hz + d, 48000));
            }
            // The noise: the mean power at 40 points from 60 to 400 Hz away.
            double noise = 0.0;
            for (int k = 0; k < 40; ++k) {
                const double off = 60.0 + 8.5 * k;
                noise += power_at(stretch, hz + (k % 2 == 0 ? off : -off), 48000) / 40.0;
            }
            worst = std::max(worst, harmonic / noise);
        }
        return 10.0 * std::log10(worst);
    };
    // A bin of noise alone exceeds its mean by 10 dB once in 22 000.
    EXPECT_LT(worst_harmonic({"--dither", "tpdf"}), 10.0);
    // Without dither the staircase's harmonics stand out: the measure sees them.
    EXPECT_GT(worst_harmonic({"--dither", "none"}), 20.0);
}

TEST_F(RenderDelivery, dither_is_the_same_for_the_same_seed_and_differs_for_another) {
    const std::string in = dir / "music.wav";
    write_sound(in, loud_sound(2, 48000, 0.5, 0.9));
    auto bytes = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {in,         "-o", dir / "out.wav", "--force", "-q",
                                         "--format", "s24"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(render(args).status, 0);
        return file_bytes(dir / "out.wav");
    };
    // Compared whole, never printed.
    const std::string first = bytes({});
    EXPECT_TRUE(bytes({}) == first);
    EXPECT_TRUE(bytes({"--seed", "1399812718"}) == first);  // the default seed, spelled out
    EXPECT_FALSE(bytes({"--seed", "7"}) == first);
    EXPECT_TRUE(bytes({"--seed", "7"}) == bytes({"--seed", "7"}));
}

// The report gives the encoded samples' peak and overs beside the float
// render's, in text and JSON; a float output has none to give.
TEST_F(RenderDelivery, report_measures_the_encoded_samples_too) {
    const std::string in = dir / "music.wav";
    write_sound(in, loud_sound(2, 48000, 0.5, 1.0));
    const Spawned s16 = render({in, "-o", dir / "a.wav", "--format", "s16", "--json"});
    ASSERT_EQ(s16.status, 0) << s16.err;
    const json j = json::parse(s16.out);
    ASSERT_TRUE(j.contains("encoded")) << s16.out;
    EXPECT_EQ(j["encoded"]["dither"], "tpdf");
    EXPECT_EQ(j["encoded"]["bits"], 16);
    // Measured on the file itself.
    double peak = 0.0;
    std::uint64_t over = 0;
    const double ceiling = std::pow(10.0, j["ceiling_dbfs"].get<double>() / 20.0);
    for (double v : samples_of(dir / "a.wav")) {
        peak = std::max(peak, std::fabs(v));
        over += std::fabs(v) > ceiling * 1.000115136 ? 1u : 0u;
    }
    EXPECT_NEAR(j["encoded"]["peak_dbfs"].get<double>(), 20.0 * std::log10(peak), 1e-4);
    EXPECT_EQ(j["encoded"]["samples_over_ceiling"].get<std::uint64_t>(), over);
    EXPECT_NEAR(j["encoded"]["peak_dbfs"].get<double>(), j["output_peak_dbfs"].get<double>(),
                20.0 * std::log10(1.0 + 2.0 * LSB16 / peak));

    const Spawned text = render({in, "-o", dir / "b.wav", "--format", "s16", "--dither", "shaped"});
    EXPECT_NE(text.out.find("dither                shaped to 16 bits (Lipshitz E-weighted)"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("encoded peak"), std::string::npos);

    const Spawned f32 = render({in, "-o", dir / "c.wav", "--json", "--format", "f32"});
    ASSERT_EQ(f32.status, 0);
    EXPECT_FALSE(json::parse(f32.out).contains("encoded"));
}

// Sorn runs at the delivery rate: the file has the converted length, and its
// samples (16-bit, dithered) keep the ceiling, which a conversion after the
// limiter would break on a loud input's reconstructed peaks.
TEST_F(RenderDelivery, rate_conversion_gives_the_right_length_and_holds_the_ceiling) {
    const struct {
        int from, to;
        std::size_t frames;
    } cases[] = {{48000, 44100, 48001}, {44100, 48000, 44099}, {96000, 44100, 96000 + 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Sound loud = loud_sound(2, c.from, static_cast<double>(c.frames) / c.from, 1.4);
        loud.samples.resize(c.frames * 2);
        write_sound(dir / "loud.wav", loud);
        const Spawned r = render({dir / "loud.wav", "-o", dir / "out.wav", "--force", "--json",
                                  "--rate", std::to_string(c.to), "--format", "s16"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["sample_rate"], c.to);
        EXPECT_EQ(j["input_sample_rate"], c.from);
        EXPECT_TRUE(j["complete"].get<bool>());
        EXPECT_TRUE(j["warnings"].empty()) << r.out;
        const Sound out = read_sound(dir / "out.wav");
        EXPECT_EQ(out.sample_rate, c.to);
        const auto expected =
            static_cast<std::size_t>(std::llround(static_cast<double>(c.frames) * c.to / c.from));
        EXPECT_EQ(out.frames(), expected);
        EXPECT_EQ(j["frames"].get<std::size_t>(), expected);
        const double ceiling = std::pow(10.0, j["ceiling_dbfs"].get<double>() / 20.0);
        float peak = 0.0f;
        for (float v : out.samples) {
            peak = std::max(peak, std::fabs(v));
        }
        // Within the dither's reach of the ceiling (the tolerance of an
        // over), and the report agrees.
        EXPECT_LE(static_cast<double>(peak), ceiling * 1.000115136 + 2.0 * LSB16);
        EXPECT_EQ(j["samples_over_ceiling"], 0);
        // The input really went over: its reconstruction is what held.
        EXPECT_GT(j["input_peak_dbfs"].get<double>(), 2.0);
    }
    // The same rate is no conversion: one rate in the report.
    write_sound(dir / "same.wav", loud_sound(2, 48000, 0.2, 0.9));
    const Spawned same =
        render({dir / "same.wav", "-o", dir / "same-out.wav", "--json", "--rate", "48000"});
    ASSERT_EQ(same.status, 0);
    EXPECT_FALSE(json::parse(same.out).contains("input_sample_rate"));
}

TEST_F(RenderDelivery, malformed_delivery_options_are_refused_before_anything_is_written) {
    const std::string in = dir / "music.wav";
    write_sound(in, loud_sound(2, 48000, 0.2, 0.9));
    const std::vector<std::vector<std::string>> cases = {
        {"--dither", "rectangular"},
        {"--dither", "shaped", "--format", "s24"},
        {"--seed", "-1"},
        {"--seed", "x"},
        {"--rate", "0"},
        {"--rate", "4000"},
        {"--rate", "44.1k"},
    };
    for (const auto& extra : cases) {
        SCOPED_TRACE(extra[0] + " " + extra[1]);
        std::vector<std::string> args = {in, "-o", dir / "out.wav"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(extra[0]), std::string::npos) << r.err;
    }
    // A 24-bit input kept at 24 bits cannot be shaped either; found before writing.
    Sound s24 = loud_sound(2, 48000, 0.2, 0.9);
    s24.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    write_sound(dir / "in24.wav", s24);
    const Spawned r = render({dir / "in24.wav", "-o", dir / "out.wav", "--dither", "shaped"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--dither shaped is for 16-bit output"), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in24.wav", "music.wav"}));
}

}  // namespace
