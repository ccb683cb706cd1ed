// sorn-render for mastering, driven as a user drives it: renders that start
// as a running host's, loudness in the reports, and the loudness target.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;
using nlohmann::json;

// The tests reach the renderer through its command line alone: the exit status, the two captured
// output streams and the files written are all they can judge.
Spawned render(const std::vector<std::string>& args) {
    return spawn(SORN_RENDER_PATH, args);
}

// Takes one JSON object per line, so a batch gives one element per report. json::parse throws on a
// blank line or stray text, which fails the test; the newline that ends the output adds no empty
// line.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(json::parse(line));
    }
    return objects;
}

// A sine in every channel, `peak` high, as 32-bit floats.
Sound sine(int channels, double hz, double peak, double seconds, int rate = 48000) {
    Sound s;
    s.channels = channels;
    s.sample_rate = rate;
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double x =
            peak * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        // Samples are interleaved: five seconds in stereo at 48 kHz make 240000 frames and 480000
        // samples. A peak of zero gives silence.
        for (int c = 0; c < channels; ++c) {
            s.samples.push_back(static_cast<float>(x));
        }
    }
    return s;
}

// The number that starts the value of a text report's row.
double row_number(const std::string& text, const std::string& label) {
    // The two spaces in front keep a label from matching inside a longer one: "true peak" is not
    // found in the row "output true peak".
    const auto at = text.find("  " + label + " ");
    if (at == std::string::npos) {
        // NaN fails every EXPECT_NEAR, so a missing row shows up as a failed check.
        return NAN;
    }
    // The search starts at the space after the label and skips the padding. stod then stops at the
    // unit, so "-23.0 LUFS" gives -23.
    return std::stod(text.substr(text.find_first_not_of(' ', at + 2 + label.size())));
}

// Compares bytes, not values: 0.0 and -0.0 differ here, while a NaN equals itself if its bits do.
// a_from counts samples, not frames, so a second of 48 kHz stereo is 96000.
bool same_bits(const std::vector<float>& a, std::size_t a_from, const std::vector<float>& b) {
    // The lengths are compared first, which keeps memcmp inside both buffers. An a_from past the
    // end of a would wrap around in this subtraction, so callers must keep it within a.
    return a.size() - a_from == b.size() &&
           std::memcmp(a.data() + a_from, b.data(), b.size() * sizeof(float)) == 0;
}

// GoogleTest builds a new fixture for each test, so no files carry over between tests. Within a
// test, renders that overwrite an earlier output pass --force.
class RenderMastering : public ::testing::Test {
protected:
    TempDir dir;
};

// A host that has run the plug-in for a while hands it the export's first
// sample with the fade-in long over and the chain at rest on silence: the
// default render must be that, whatever the settings.
TEST_F(RenderMastering, a_render_starts_as_a_running_host_gives_it) {
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> settings;
    };
    const std::vector<Case> cases = {
        {"defaults", 2, {}},
        {"mono", 1, {}},
        {"drive, envelope and residual",
         2,
         {"--set", "drive=6", "--set", "env_on=on", "--set", "mode=Residual", "--set",
          "asymmetry=40"}},
        {"follow buffer, block of 100",
         2,
         {"--set", "out_follow=on", "--set", "buffer=4", "--block", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sound song = loud_sound(c.channels, 48000, 0.5, 1.0);
        // Copied for its channel count, rate and format; the samples are then replaced by one
        // second of silence with the song after it.
        Sound padded = song;
        padded.samples.assign(48000 * static_cast<std::size_t>(c.channels), 0.0f);
        padded.samples.insert(padded.samples.end(), song.samples.begin(), song.samples.end());
        write_sound(dir / "song.wav", song);
        write_sound(dir / "padded.wav", padded);

        // Builds the three command lines of a case, so that they differ in nothing but the file
        // names and --from-activation.
        auto args = [&](const std::string& in, const std::string& out, bool from_activation) {
            std::vector<std::string> a = {dir / in, "-o", dir / out, "--force", "-q"};
            a.insert(a.end(), c.settings.begin(), c.settings.end());
            if (from_activation) {
                a.push_back("--from-activation");
            }
            return a;
        };
        // These are assertions because the files are read right after; a failed render would leave
        // nothing to compare, or the previous case's output.
        ASSERT_EQ(render(args("song.wav", "song-out.wav", false)).status, 0);
        ASSERT_EQ(render(args("padded.wav", "padded-out.wav", false)).status, 0);
        ASSERT_EQ(render(args("song.wav", "fresh-out.wav", true)).status, 0);
        const Sound out = read_sound(dir / "song-out.wav");
        const Sound padded_out = read_sound(dir / "padded-out.wav");
        const Sound fresh = read_sound(dir / "fresh-out.wav");

        // The second of silence cut off, the rest is the same bit for bit.
        EXPECT_TRUE(same_bits(padded_out.samples, 48000 * static_cast<std::size_t>(c.channels),
                              out.samples));
        // From the instant of activation the fade-in shapes the start, and
        // only the start: it begins at overall unity gain.
        ASSERT_EQ(fresh.samples.size(), out.samples.size());
        // Shows that --from-activation has an effect: were it ignored, both files would be
        // identical and the check on the first sample could still pass.
        EXPECT_FALSE(same_bits(fresh.samples, 0, out.samples));
        // Needs a song whose first sample is not zero, or the ratio would be NaN or infinite and
        // fail.
        EXPECT_NEAR(fresh.samples[0] / song.samples[0], 1.0, 0.01);
    }
}

// Levels of the standard's calibration: a full-scale 1 kHz sine in one
// channel reads -3.01 LKFS, so one 23 dB lower in both channels reads -23.
TEST_F(RenderMastering, loudness_of_input_and_output_in_both_reports) {
    // About 0.071. Each channel alone reads -26.01, and two equal channels double the power, which
    // adds 3.01 and gives -23.
    const double peak = std::pow(10.0, -23.0 / 20.0);
    write_sound(dir / "sine.wav", sine(2, 1000.0, peak, 5.0));
    const Spawned r =
        render({dir / "sine.wav", "-o", dir / "out.wav", "--set", "output=0", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // at(0) throws if the program printed no report, where [0] on an empty vector would be
    // undefined.
    const json rep = json_lines(r.out).at(0);
    for (const char* side : {"input_loudness", "output_loudness"}) {
        SCOPED_TRACE(side);
        const json& l = rep[side];
        // Far under the threshold, Sorn passes the sine untouched.
        EXPECT_NEAR(l["integrated_lufs"].get<double>(), -23.0, 0.1);
        EXPECT_NEAR(l["max_momentary_lufs"].get<double>(), -23.0, 0.1);
        // The short-term window is 3 s long, so the five seconds of sine fill it completely.
        EXPECT_NEAR(l["max_short_term_lufs"].get<double>(), -23.0, 0.1);
        EXPECT_NEAR(l["range_lu"].get<double>(), 0.0, 0.1);
        // At 48 samples a period, sample 12 falls right on the crest, so the true peak is the
        // sine's own height.
        EXPECT_NEAR(l["true_peak_dbtp"].get<double>(), -23.0, 0.1);
    }
    EXPECT_EQ(rep["samples_limited"], 0);

    // The text report: the output 2 dB under the input with the default Output.
    const Spawned text = render({dir / "sine.wav", "-o", dir / "out.wav", "--force"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NEAR(row_number(text.out, "input loudness"), -23.0, 0.1) << text.out;
    EXPECT_NEAR(row_number(text.out, "output loudness"), -25.0, 0.1) << text.out;
    EXPECT_NEAR(row_number(text.out, "output true peak"), -25.0, 0.1) << text.out;
}

TEST_F(RenderMastering, samples_limited_counts_only_what_the_limiter_changed) {
    write_sound(dir / "loud.wav", loud_sound(2, 48000, 1.0, 1.0));
    write_sound(dir / "quiet.wav", sine(2, 1000.0, 0.25, 1.0));
    // limited tells whether the count must be well above zero or exactly zero. The quiet sine with
    // drive and Output set is the telling case: its samples change in level, from 0.25 to about
    // 0.35 by the drive alone, yet none may count as limited.
    struct Case {
        const char* input;
        std::vector<std::string> settings;
        bool limited;
    };
    const std::vector<Case> cases = {
        {"loud.wav", {}, true},
        {"loud.wav", {"--set", "drive=3", "--set", "output=-5"}, true},
        {"quiet.wav", {"--set", "drive=3", "--set", "output=-5"}, false},
        {"loud.wav", {"--set", "bypass=on"}, false},
        {"loud.wav", {"--set", "listen=Removed"}, true},
        {"quiet.wav", {"--set", "listen=Removed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << testing::PrintToString(c.settings));
        std::vector<std::string> args = {dir / c.input, "-o", dir / "out.wav", "--force", "--json"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        const Spawned r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto limited = json_lines(r.out).at(0)["samples_limited"].get<std::uint64_t>();
        if (c.limited) {
            // A loose floor, small beside the 48000 frames of the input: it proves steady limiting
            // without tying the test to an exact count.
            EXPECT_GT(limited, 1000u);
        } else {
            EXPECT_EQ(limited, 0u);
        }
    }
}

TEST_F(RenderMastering, silence_reads_minus_infinity_without_error) {
    Sound silence = sine(2, 1000.0, 0.0, 2.0);
    write_sound(dir / "silence.wav", silence);
    const Spawned r = render({dir / "silence.wav", "-o", dir / "out.wav", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json rep = json_lines(r.out).at(0);
    for (const char* side : {"input_loudness", "output_loudness"}) {
        // JSON has no infinity, so a level of minus infinity is given as null; the text report
        // below prints it as -inf.
        EXPECT_TRUE(rep[side]["integrated_lufs"].is_null()) << side;
        EXPECT_TRUE(rep[side]["max_momentary_lufs"].is_null()) << side;
        EXPECT_TRUE(rep[side]["true_peak_dbtp"].is_null()) << side;
    }
    const Spawned text = render({dir / "silence.wav", "-o", dir / "out.wav", "--force"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The padding is part of the match: values start 22 characters after the start of the label,
    // so a change to the column width breaks this check.
    EXPECT_NE(text.out.find("input loudness        -inf LUFS"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("output true peak      -inf dBTP"), std::string::npos) << text.out;
}

TEST_F(RenderMastering, a_loudness_target_is_met_by_the_drive_alone) {
    // The demo at its defaults is louder than -14 LUFS already; an Output of
    // -6 dB puts the target inside the drive's range.
    const Spawned r = render({"-o", dir / "demo.wav", "--set", "output=-6", "--target-lufs", "-14",
                              "--json", "--save-state", dir / "found.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json rep = json_lines(r.out).at(0);
    EXPECT_NEAR(rep["output_loudness"]["integrated_lufs"].get<double>(), -14.0, 0.05);
    // Compared exactly, since both fields must describe the same render: the one that was written.
    EXPECT_EQ(rep["target"]["reached_lufs"], rep["output_loudness"]["integrated_lufs"]);
    EXPECT_LE(rep["target"]["renders"].get<int>(), 12);
    const double drive = rep["target"]["drive_db"].get<double>();
    EXPECT_GT(drive, 0.0);

    // The saved state holds the drive found, and renders the same file.
    std::ifstream state_file(dir / "found.json");
    const json state = json::parse(state_file);
    // The report and the state may write the drive with different precision, hence the tolerance.
    // The -6 below is exact in binary and can be compared for equality.
    EXPECT_NEAR(state["params"]["drive"]["f32"].get<double>(), drive, 1e-6);
    EXPECT_EQ(state["params"]["output"]["f32"].get<double>(), -6.0);
    // Rendered from the state alone, without --target-lufs, so no search can make up for a setting
    // the state failed to keep.
    ASSERT_EQ(render({"-o", dir / "again.wav", "--state", dir / "found.json", "-q"}).status, 0);
    EXPECT_EQ(file_bytes(dir / "again.wav"), file_bytes(dir / "demo.wav"));
}

// Near the loudest the limiter lets through, loudness hardly moves with the
// drive (-9.66 LUFS at 2.6 dB, -9.46 at 24 dB on the demo): the search must
// still find its point within its renders.
TEST_F(RenderMastering, the_search_finds_targets_where_the_limiter_holds_the_loudness_back) {
    // Both targets lie on the flat stretch, where 21.4 dB of drive add 0.2 LU, about 0.01 LU per
    // dB. A search that corrected the drive by the loudness still missing would barely move.
    for (const char* target : {"-9.6", "-9.5"}) {
        SCOPED_TRACE(target);
        const Spawned r =
            render({"-o", dir / "demo.wav", "--force", "--target-lufs", target, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const json rep = json_lines(r.out).at(0);
        EXPECT_NEAR(rep["output_loudness"]["integrated_lufs"].get<double>(), std::stod(target),
                    0.05);
        EXPECT_LE(rep["target"]["renders"].get<int>(), 12);
    }
}

// The levels 0.1 and 0.3 are 9.5 dB apart, so one drive shared by both files could not bring both
// to -16.
TEST_F(RenderMastering, each_file_of_a_batch_finds_its_own_drive) {
    write_sound(dir / "quiet.wav", loud_sound(2, 48000, 4.0, 0.1, 1));
    write_sound(dir / "louder.wav", loud_sound(2, 48000, 4.0, 0.3, 2));
    std::filesystem::create_directory(dir / "out");
    const Spawned r = render({dir / "quiet.wav", dir / "louder.wav", "--out-dir", dir / "out", "-j",
                              "2", "--target-lufs", "-16", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto reports = json_lines(r.out);
    // Must stop the test here, as reports[1] is read below.
    ASSERT_EQ(reports.size(), 2u);
    for (const json& rep : reports) {
        EXPECT_NEAR(rep["output_loudness"]["integrated_lufs"].get<double>(), -16.0, 0.05)
            << rep["input"];
    }
    // Relies on the reports coming in the order of the inputs, even with -j 2. Asking for 5 dB of
    // the 9.5 leaves room for the limiter and for the two signals' differences.
    EXPECT_GT(reports[0]["target"]["drive_db"].get<double>(),
              reports[1]["target"]["drive_db"].get<double>() + 5.0);
}

TEST_F(RenderMastering, an_unreachable_target_writes_nothing_and_names_the_nearest_loudness) {
    // Each case runs past a different end: -1 LUFS past the most drive, -60 past the lowest
    // Output. The error must name the limit that was met.
    struct Case {
        const char* name;
        std::string target;
        const char* nearest;  // where the drive's range ends
    };
    write_sound(dir / "song.wav", loud_sound(2, 48000, 2.0, 0.5));
    write_sound(dir / "silence.wav", sine(2, 1000.0, 0.0, 1.0));
    const std::vector<Case> cases = {
        {"too loud for the most drive", "-1", "at 24.00 dB"},
        {"too quiet for the least output", "-60", "\"Output\" goes down only to -24.00 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Spawned r = render({dir / "song.wav", "-o", dir / "out.wav", "--target-lufs",
                                  c.target, "--save-state", dir / "state.json"});
        // Status 1 is for a well-formed request that could not be met; malformed options give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.nearest), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        // A state saved here would hold settings that miss the target, so it must be held back
        // along with the sound file.
        EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    }
    // No gain lifts silence, so the nearest loudness stays at minus infinity whatever the drive.
    const Spawned silent =
        render({dir / "silence.wav", "-o", dir / "out.wav", "--target-lufs", "-14", "--json"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("the nearest is -inf LUFS"), std::string::npos) << silent.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    // A failed render still prints its JSON report, with ok false, so a script can read the
    // outcome there too.
    const json rep = json_lines(silent.out).at(0);
    EXPECT_FALSE(rep["ok"].get<bool>());
    EXPECT_TRUE(rep["target"]["reached_lufs"].is_null());
}

TEST_F(RenderMastering, malformed_targets_are_usage_errors) {
    write_sound(dir / "a.wav", loud_sound(2, 48000, 0.2));
    write_sound(dir / "b.wav", loud_sound(2, 48000, 0.2));
    // "nan" needs a case of its own because comparisons with NaN are false, so it can slip through
    // a range check. The last line asks for one state file from two inputs, though each input
    // finds its own drive.
    const std::vector<std::vector<std::string>> lines = {
        {"--target-lufs", "loud"},
        {"--target-lufs", "3"},
        {"--target-lufs", "nan"},
        {"--target-lufs=-14", dir / "a.wav", dir / "b.wav", "--out-dir", dir.path().string(),
         "--save-state", dir / "s.json"},
    };
    for (const auto& args : lines) {
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("--target-lufs"), std::string::npos) << r.err;
    }
    // The batch case writes into the folder of its inputs, so a stray render or s.json would show
    // in this listing.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

}  // namespace
