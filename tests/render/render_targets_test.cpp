// sorn-render delivering a master, driven as a user drives it: a loudness
// and a true-peak ceiling met together, loudness reached by "Drive" or by
// "Output", a search that holds where loudness falls as the drive rises,
// memory that does not grow with the file, and --measure. The figures are
// checked by a measurement of the test's own, not the tool's.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bs1770_reference.h"
#include "sound_files.h"
#include "spawn.h"
#include "support/ideal_true_peak.h"

namespace {

using namespace sorn::test;
using nlohmann::json;

Spawned render(const std::vector<std::string>& args, const SpawnIo& io = {}) {
    return spawn(SORN_RENDER_PATH, args, {}, io);
}

std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(json::parse(line));
    }
    return objects;
}

json read_json(const std::string& path) {
    std::ifstream file(path);
    return json::parse(file);
}

// Loud music for a few seconds, then a long stretch of noise fading in from
// far below it. Raised by the drive, the loud part soon meets the limiter
// while the noise keeps rising dB for dB and passes the relative gate block
// by block: the integrated loudness climbs, then falls for many dB of drive
// (-12.9 LUFS at 0 dB, -8.2 at 8, -12.6 at 20 on this file).
Sound loudness_peaks_then_falls() {
    Sound s;
    s.channels = 2;
    s.sample_rate = 48000;
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double two_pi = 2.0 * std::numbers::pi;
    const int loud = 4 * 48000;
    const int quiet = 16 * 48000;
    for (int i = 0; i < loud + quiet; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        double x = 0.0;
        if (i < loud) {
            x = 0.5 * (0.45 * std::sin(two_pi * 110.0 * t) + 0.35 * std::sin(two_pi * 1250.0 * t) +
                       0.2 * uniform(noise));
        } else {
            const double db = -55.0 + 17.0 * static_cast<double>(i - loud) / quiet;
            x = std::pow(10.0, db / 20.0) * 1.7 * uniform(noise);
        }
        s.samples.push_back(static_cast<float>(x));
        s.samples.push_back(static_cast<float>(x));
    }
    return s;
}

// The search holds the ceiling as the tool's true-peak meter reads it. The
// demo's limited output is rich up to the Nyquist frequency, where short
// interpolation filters read low (a 16x, 64-tap one by 0.47 dB, a 4x one by
// 0.72 dB); the tool's meter reads it within this of the ideal.
constexpr double METER_UNDER_READ_DB = 0.05;

// The ideal true peak (the sound upsampled 16x through its whole spectrum),
// in dBTP.
double ideal_true_peak_dbtp(const Sound& sound) {
    const auto ch = static_cast<std::size_t>(sound.channels);
    std::vector<std::vector<float>> planes(ch, std::vector<float>(sound.frames()));
    for (std::size_t i = 0; i < sound.frames(); ++i) {
        for (std::size_t c = 0; c < ch; ++c) {
            planes[c][i] = sound.samples[i * ch + c];
        }
    }
    return 20.0 * std::log10(sorn::test::ideal_true_peak(planes));
}

class RenderTargets : public ::testing::Test {
protected:
    TempDir dir;
};

// The demo at Drive 0 is louder than -14 LUFS (about -10): the streaming
// profile turns it down by "Output" and keeps its true peak under -1 dBTP.
// With "Output" raised 3 dB the true peak alone is over the ceiling, and
// the ceiling alone lowers "Output" just enough.
TEST_F(RenderTargets, the_demo_meets_loudness_and_true_peak_by_an_independent_measure) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double lufs;  // NAN: not asked for
        bool ceiling_binds;
        int rate = 48000;  // of the delivered file
    };
    const std::vector<Case> cases = {
        {"streaming", {"--deliver", "streaming"}, -14.0, false},
        {"explicit figures", {"--target-lufs", "-14", "--true-peak-max", "-1"}, -14.0, false},
        {"ceiling alone", {"--set", "output=3", "--true-peak-max", "-1"}, NAN, true},
        // Every render of the search goes through the same conversion.
        {"at 44.1 kHz", {"--rate", "44100", "--deliver", "streaming"}, -14.0, false, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", dir / "demo.wav", "--force", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Spawned r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const json rep = json_lines(r.out).at(0);
        const Sound out = read_sound(dir / "demo.wav");
        EXPECT_EQ(out.sample_rate, c.rate);
        const double ideal = ideal_true_peak_dbtp(out);
        EXPECT_LE(ideal, -1.0 + METER_UNDER_READ_DB) << "the ideal true peak";
        EXPECT_NEAR(rep["output_loudness"]["true_peak_dbtp"].get<double>(), ideal,
                    METER_UNDER_READ_DB);
        // The reference loudness is written for 48 kHz; at other rates the
        // tool's own figures are checked.
        const bool reference = out.sample_rate == 48000;
        EXPECT_LE(rep["target"]["true_peak_dbtp"].get<double>(), -1.0);
        EXPECT_TRUE(rep["target"]["output_moved"].get<bool>());
        EXPECT_EQ(rep["target"]["drive_db"].get<double>(), 0.0);
        if (std::isfinite(c.lufs)) {
            if (reference) {
                EXPECT_NEAR(reference_integrated_lufs(out), c.lufs, 0.05)
                    << "the reference's loudness";
            }
            EXPECT_NEAR(rep["output_loudness"]["integrated_lufs"].get<double>(), c.lufs, 0.05);
        }
        if (c.ceiling_binds) {
            // Lowered just enough: the true peak lands right under the ceiling.
            EXPECT_GT(rep["target"]["true_peak_dbtp"].get<double>(), -1.05);
            EXPECT_LT(rep["target"]["output_db"].get<double>(), 3.0);
        }
    }
}

// Each profile stands for its two figures, says so in --help, and yields
// to a figure given on its own.
TEST_F(RenderTargets, delivery_profiles_set_both_figures) {
    struct Case {
        const char* name;
        double lufs;
        double true_peak;
        const char* help;
    };
    const Case cases[] = {
        {"streaming", -14.0, -1.0, "streaming  -14 LUFS, -1 dBTP"},
        {"ebu-r128", -23.0, -1.0, "ebu-r128   -23 LUFS, -1 dBTP"},
        {"atsc-a85", -24.0, -2.0, "atsc-a85   -24 LUFS, -2 dBTP"},
    };
    const std::string help = render({"--help"}).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(help.find(c.help), std::string::npos);
        const Spawned r =
            render({"-o", dir / "demo.wav", "--force", "--json", "--deliver", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        const json target = json_lines(r.out).at(0)["target"];
        EXPECT_EQ(target["lufs"].get<double>(), c.lufs);
        EXPECT_EQ(target["true_peak_max_dbtp"].get<double>(), c.true_peak);
        EXPECT_NEAR(target["reached_lufs"].get<double>(), c.lufs, 0.05);
        EXPECT_LE(target["true_peak_dbtp"].get<double>(), c.true_peak);
    }
    const Spawned own = render({"-o", dir / "demo.wav", "--force", "--json", "--target-lufs", "-16",
                                "--deliver", "ebu-r128"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(json_lines(own.out).at(0)["target"]["lufs"].get<double>(), -16.0);
    EXPECT_EQ(json_lines(own.out).at(0)["target"]["true_peak_max_dbtp"].get<double>(), -1.0);
}

// A quiet mix, far under the threshold: the drive alone brings it up, and
// "Output" stays as set.
TEST_F(RenderTargets, a_quiet_file_reaches_the_target_by_drive) {
    write_sound(dir / "quiet.wav", loud_sound(2, 48000, 6.0, 0.12));
    const Spawned r = render({dir / "quiet.wav", "-o", dir / "out.wav", "--target-lufs", "-14",
                              "--json", "--save-state", dir / "found.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json rep = json_lines(r.out).at(0);
    EXPECT_GT(rep["target"]["drive_db"].get<double>(), 6.0);
    EXPECT_FALSE(rep["target"]["output_moved"].get<bool>());
    EXPECT_EQ(rep["target"]["output_db"].get<double>(), -2.0);
    EXPECT_NEAR(reference_integrated_lufs(read_sound(dir / "out.wav")), -14.0, 0.05);
    const json state = read_json(dir / "found.json");
    EXPECT_NEAR(state["params"]["drive"]["f32"].get<double>(),
                rep["target"]["drive_db"].get<double>(), 1e-6);
}

// Where loudness falls as the drive rises, a target under the loudest point
// but above the loudness at the most drive is reached, at the lowest drive
// that gives it, even when the drive as set lies past the fall (once called
// unreachable: a search that stepped on from there only found quieter
// points). A target above every rendered point is refused with the loudest
// and quietest named.
TEST_F(RenderTargets, loudness_that_falls_with_drive_still_finds_the_lowest_drive) {
    write_sound(dir / "peaks.wav", loudness_peaks_then_falls());
    const auto loudness_at = [&](const std::string& drive) {
        const Spawned r = render({dir / "peaks.wav", "-o", dir / "probe.wav", "--force", "--json",
                                  "--set", "drive=" + drive});
        return json_lines(r.out).at(0)["output_loudness"]["integrated_lufs"].get<double>();
    };
    // The fixture does what it is for.
    const double at_0 = loudness_at("0");
    const double at_8 = loudness_at("8");
    const double at_24 = loudness_at("24");
    ASSERT_LT(at_0, -10.0);
    ASSERT_GT(at_8, at_24 + 2.0);
    ASSERT_LT(at_24, -10.0);

    const Spawned r = render({dir / "peaks.wav", "-o", dir / "out.wav", "--set", "drive=12",
                              "--target-lufs", "-9", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json rep = json_lines(r.out).at(0);
    EXPECT_NEAR(reference_integrated_lufs(read_sound(dir / "out.wav")), -9.0, 0.05);
    // Before the loudest point: the rise is dB for dB there, -12.9 at 0 dB.
    EXPECT_NEAR(rep["target"]["drive_db"].get<double>(), -9.0 - at_0, 0.5);
    EXPECT_FALSE(rep["target"]["output_moved"].get<bool>());

    const Spawned too_loud =
        render({dir / "peaks.wav", "-o", dir / "none.wav", "--target-lufs", "-6"});
    EXPECT_EQ(too_loud.status, 1);
    EXPECT_NE(too_loud.err.find("the loudest found is -8."), std::string::npos) << too_loud.err;
    EXPECT_NE(too_loud.err.find("the quietest -12."), std::string::npos) << too_loud.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.wav"));
}

// Under what Drive 0 gives, "Output" comes down; with "Follow buffer" on,
// that is switched off and the buffer's gain kept as "Output", which the
// saved state then holds.
TEST_F(RenderTargets, a_loud_mix_is_turned_down_by_output_and_the_drive_stays_at_zero) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        bool follow;
    };
    const std::vector<Case> cases = {
        {"output", {}, false},
        {"follow buffer", {"--set", "out_follow=on", "--set", "buffer=3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o",  dir / "demo.wav", "--force",     "--target-lufs",
                                         "-20", "--save-state",   dir / "s.json"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const Spawned r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Drive 0.00 dB (stayed there"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\"Follow buffer\" switched off") != std::string::npos, c.follow)
            << r.out;
        EXPECT_NEAR(reference_integrated_lufs(read_sound(dir / "demo.wav")), -20.0, 0.05);
        const json state = read_json(dir / "s.json");
        EXPECT_EQ(state["params"]["out_follow"]["bool"].get<bool>(), false) << state.dump();
        EXPECT_LT(state["params"]["output"]["f32"].get<double>(), -7.0);
    }
}

TEST_F(RenderTargets, no_setting_that_meets_both_writes_nothing_and_names_the_nearest) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<const char*> said;
    };
    const std::vector<Case> cases = {
        {"too loud for the ceiling",
         {"--target-lufs", "-3", "--true-peak-max", "-1"},
         {"peak-to-loudness ratio of 2.00 dB or less", "the least found is", "-3.00 LUFS with +",
          "LUFS with -1.00 dBTP"}},
        {"ceiling under what Output reaches",
         {"--true-peak-max", "-40"},
         // The demo's true peak less 24 dB, as the meter reads it.
         {"goes down only to -24.00 dB", "the nearest is -2", " dBTP (nothing written)"}},
        {"loudness under what Output reaches",
         {"--target-lufs", "-40", "--true-peak-max", "-1"},
         {"goes down only to -24.00 dB", "the nearest is -32."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", dir / "demo.wav", "--save-state", dir / "s.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 1);
        for (const char* text : c.said) {
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("(nothing written)"), std::string::npos) << r.err;
        EXPECT_TRUE(dir.entries().empty());
    }
}

TEST_F(RenderTargets, measure_gives_the_input_half_of_the_report_and_writes_nothing) {
    write_sound(dir / "a.wav", loud_sound(2, 48000, 3.0, 0.5, 1));
    write_sound(dir / "b.wav", loud_sound(1, 48000, 2.0, 0.9, 2));
    std::filesystem::create_directory(dir / "out");
    const Spawned rendered =
        render({dir / "a.wav", dir / "b.wav", "--out-dir", dir / "out", "--json"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const auto before = dir.entries();
    const Spawned r = render({dir / "a.wav", dir / "b.wav", "--measure", "-j", "2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.entries(), before);
    const auto measured = json_lines(r.out);
    const auto reports = json_lines(rendered.out);
    ASSERT_EQ(measured.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(measured[i]["input"], reports[i]["input"]);
        EXPECT_EQ(measured[i]["input_loudness"], reports[i]["input_loudness"]);
        EXPECT_EQ(measured[i]["input_peak_dbfs"], reports[i]["input_peak_dbfs"]);
        EXPECT_EQ(measured[i]["nonfinite_input_samples"], 0);
        EXPECT_FALSE(measured[i].contains("output"));
        EXPECT_FALSE(measured[i].contains("output_loudness"));
    }
    EXPECT_NEAR(measured[0]["input_loudness"]["integrated_lufs"].get<double>(),
                reference_integrated_lufs(read_sound(dir / "a.wav")), 0.05);

    const Spawned text = render({dir / "a.wav", "--measure"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  input loudness "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("output"), std::string::npos) << text.out;

    // Standard input needs no -o to be measured.
    SpawnIo io;
    io.stdin_path = dir / "a.wav";
    const Spawned piped = render({"-", "--measure", "--json"}, io);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(json_lines(piped.out).at(0)["input_loudness"], measured[0]["input_loudness"]);

    for (const char* option : {"-o", "--target-lufs", "--save-state"}) {
        const std::string value = std::string(option) == "--target-lufs" ? "-14" : dir / "x";
        const Spawned refused = render({dir / "a.wav", "--measure", option, value});
        EXPECT_EQ(refused.status, 2) << option;
        EXPECT_NE(refused.err.find(std::string("writes nothing: drop ") + option),
                  std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(dir.entries(), before);
}

// The search renders the input many times; standard input, read once, is
// kept on disk for it, and the result is the same as from the file.
TEST_F(RenderTargets, standard_input_is_searched_like_the_file_it_came_from) {
    write_sound(dir / "song.wav", loud_sound(2, 48000, 3.0, 0.2));
    ASSERT_EQ(render({dir / "song.wav", "-o", dir / "from-file.wav", "--target-lufs", "-12", "-q"})
                  .status,
              0);
    SpawnIo io;
    io.stdin_path = dir / "song.wav";
    const Spawned r = render({"-", "-o", dir / "from-pipe.wav", "--target-lufs", "-12"}, io);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_bytes(dir / "from-pipe.wav"), file_bytes(dir / "from-file.wav"));

    // Where it cannot be kept, the failure says so and names it.
    const Spawned nowhere = spawn("/usr/bin/env",
                                  {"TMPDIR=" + (dir / "no-such-folder"), SORN_RENDER_PATH, "-",
                                   "-o", dir / "nowhere.wav", "--target-lufs", "-12"},
                                  {}, io);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("standard input"), std::string::npos) << nowhere.err;
    EXPECT_NE(nowhere.err.find("no-such-folder"), std::string::npos) << nowhere.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.wav"));
}

// The search's memory does not grow with the file: a file eighteen times
// as long takes the tool no more than a few megabytes more at its largest
// (holding it as floats would take 60 MB more).
TEST_F(RenderTargets, the_search_memory_does_not_grow_with_the_file) {
    write_sound(dir / "short.wav", loud_sound(2, 48000, 10.0, 0.2));
    Sound long_song = loud_sound(2, 48000, 180.0, 0.2);
    long_song.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_sound(dir / "long.wav", long_song);
    long_song = Sound{};
    const auto largest_rss_kib = [&](const std::string& input) {
        const Spawned r = render({dir / input, "-o", dir / ("out-" + input), "--target-lufs", "-12",
                                  "--true-peak-max", "-1", "-j", "1", "-q"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The largest of every child waited for so far: the short one first.
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return usage.ru_maxrss;
    };
    const long short_kib = largest_rss_kib("short.wav");
    const long long_kib = largest_rss_kib("long.wav");
    EXPECT_LT(long_kib - short_kib, 8 * 1024) << short_kib << " KiB, then " << long_kib << " KiB";
}

// A job that runs out of memory (here of address space, which its threads'
// stacks need) says which file it was, and fails cleanly: a loudness meter
// the library could not make once brought the whole tool down.
TEST_F(RenderTargets, a_job_out_of_memory_names_its_file) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
#else
    if (!std::filesystem::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "no prlimit";
    }
    write_sound(dir / "song.wav", loud_sound(2, 48000, 2.0, 0.5));
    const Spawned r = spawn("/usr/bin/prlimit",
                            {"--as=" + std::to_string(40 << 20), SORN_RENDER_PATH, dir / "song.wav",
                             "-o", dir / "out.wav", "--target-lufs", "-12"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("sorn-render: '" + (dir / "song.wav") + "': ", 0), 0u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
#endif
}

}  // namespace
