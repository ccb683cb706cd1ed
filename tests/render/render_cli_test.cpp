// sorn-render driven from outside, as a user drives it: the built executable
// on real files in a temporary folder, judged by its exit status, its reports
// and the files it leaves.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;
using nlohmann::json;

// Runs the program to its end and hands back its status and output unjudged; each test checks the
// status itself, since many expect a failure. SORN_RENDER_PATH must be defined by the build.
Spawned render(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    return spawn(SORN_RENDER_PATH, args, options);
}

// One JSON object per line of standard output.
std::vector<json> json_lines(const std::string& out) {
    std::vector<json> objects;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A line that is not JSON makes parse throw and fails the test, so with --json this also
        // checks that nothing else is printed to standard output.
        objects.push_back(json::parse(line));
    }
    return objects;
}

// The largest magnitude over all channels together, as a linear value; 0 for a sound without
// samples.
double peak_of(const Sound& s) {
    float m = 0.0f;
    for (float v : s.samples) {
        m = std::max(m, std::fabs(v));
    }
    return static_cast<double>(m);
}

// Amplitude to decibels: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero gives minus infinity, which
// would pass any "at most" check.
double db(double linear) {
    return 20.0 * std::log10(linear);
}

// The --list-params line of a parameter.
std::string line_of(const std::string& listing, const std::string& id) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line. The blank
        // after the id makes the whole id match, not just the beginning of a longer one.
        if (line.rfind(id + " ", 0) == 0) {
            return line;
        }
    }
    // An id that is not listed gives an empty line, which fails both the ends_with checks and the
    // check that each id is listed.
    return std::string();
}

// The last column of a --list-params line is the current value, with its unit.
bool ends_with(const std::string& s, const std::string& end) {
    // The size is compared first, because the subtraction is unsigned and would wrap around for a
    // text shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// GoogleTest builds a new fixture for each test, so each test has a folder of its own. The tests
// that compare the full list of entries depend on that.
class RenderCli : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(RenderCli, defaults_limit_a_loud_file_under_the_ceiling_and_keep_its_shape) {
    Sound in = loud_sound(2, 44100, 2.0, 1.0);
    // No --format is given below, so the output has to take over this 24-bit format, and its
    // samples are rounded once more on writing.
    in.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    write_sound(dir / "song.wav", in);

    const Spawned r = render({dir / "song.wav", "-o", dir / "limited.wav", "--json"});
    // A failed run stops the test here, with the program's own error text, before its report and
    // its output file are read.
    ASSERT_EQ(r.status, 0) << r.err;
    const auto reports = json_lines(r.out);
    ASSERT_EQ(reports.size(), 1u);
    const json& rep = reports[0];

    const Sound out = read_sound(dir / "limited.wav");
    EXPECT_EQ(out.sample_rate, 44100);
    EXPECT_EQ(out.channels, 2);
    // Equal length means that any delay in the processing is made up for, neither cutting the end
    // nor adding frames.
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);  // the input's own

    // Defaults: threshold -1.5 dB, buffer 1 dB, output -2 dB.
    EXPECT_NEAR(rep["ceiling_dbfs"].get<double>(), -2.5, 1e-4);
    // The ceiling follows from the defaults as -1.5 + 1 - 2 = -2.5 dBFS. The 0.001 dB of slack is
    // a factor of about 1.0001, which still leaves room for a 24-bit rounding step.
    EXPECT_LE(rep["output_peak_dbfs"].get<double>(), rep["ceiling_dbfs"].get<double>() + 0.001);
    EXPECT_LE(db(peak_of(out)), -2.5 + 0.001);  // in the file too, after 24-bit rounding
    EXPECT_EQ(rep["samples_over_ceiling"], 0);
    // The expected peak is taken from the file read back and not from the sound in memory, because
    // writing 24 bits has already rounded the samples.
    EXPECT_NEAR(rep["input_peak_dbfs"].get<double>(), db(peak_of(read_sound(dir / "song.wav"))),
                1e-6);
    EXPECT_GT(rep["envelope_reduction_db"].get<double>(), 0.5);
    EXPECT_GT(rep["stage_reduction_db"].get<double>(), 0.0);
    // Exactly 2 s would give 500 frames; the bound is loose so that it does not depend on how the
    // ends are counted.
    EXPECT_GT(rep["meter_frames"].get<int>(), 400);  // 2 s of 4 ms frames
    // The true peak is estimated between the samples and normally lies at or above the sample
    // peak. The 0.5 dB allows for an estimate that reads a little low.
    EXPECT_GE(rep["true_peak_dbtp"].get<double>(), rep["output_peak_dbfs"].get<double>() - 0.5);
    EXPECT_EQ(rep["frames"], in.frames());
    EXPECT_EQ(rep["sample_rate"], 44100);
    EXPECT_EQ(rep["channels"], 2);
    EXPECT_GT(rep["realtime_factor"].get<double>(), 0.0);

    // Nothing else left behind: no temporary files.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"limited.wav", "song.wav"}));
}

// Checks the labels of the readable report and not its numbers; the numbers are checked through
// --json in the other tests.
TEST_F(RenderCli, text_report_names_every_measure) {
    write_sound(dir / "a.wav", loud_sound(1, 48000, 0.5));
    const Spawned r = render({dir / "a.wav", "-o", dir / "b.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* label : {"duration", "sample rate", "channels", "input peak", "output peak",
                              "ceiling", "true peak", "dBTP", "samples over ceiling",
                              "envelope reduction", "stage reduction", "x realtime"}) {
        EXPECT_NE(r.out.find(label), std::string::npos) << label << " missing from\n" << r.out;
    }
    EXPECT_NE(r.out.find("1 (mono)"), std::string::npos);
}

// No input file is given: --list-params shows the values as they stand after every --set, so text
// parsing and text output are tested together without rendering.
TEST_F(RenderCli, set_takes_each_kind_of_parameter_by_its_own_text) {
    const Spawned r =
        render({"--set", "threshold=-3", "--set", "cutoff1=2 kHz", "--set", "law=Soft knee",
                "--set", "bypass=on", "--set", "attack=10", "--set", "cutoff2=A4, +1200 cents",
                "--set", "asymmetry=25 %", "--list-params"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Captures the run by reference and looks the line up anew at each call; it is also the
    // message when a check fails.
    auto current_of = [&](const std::string& id) { return line_of(r.out, id); };
    EXPECT_TRUE(ends_with(current_of("threshold"), "-3.00 dB")) << current_of("threshold");
    EXPECT_TRUE(ends_with(current_of("cutoff1"), "2.0 kHz")) << current_of("cutoff1");
    // A4 is 440 Hz and 1200 cents are one octave, so the note text comes out as 880 Hz.
    EXPECT_TRUE(ends_with(current_of("cutoff2"), "880.0 Hz")) << current_of("cutoff2");
    EXPECT_TRUE(ends_with(current_of("law"), "Soft knee")) << current_of("law");
    EXPECT_TRUE(ends_with(current_of("bypass"), "On")) << current_of("bypass");
    EXPECT_TRUE(ends_with(current_of("attack"), "10.0 ms")) << current_of("attack");
    EXPECT_TRUE(ends_with(current_of("asymmetry"), "25 %")) << current_of("asymmetry");
    // Untouched parameters keep their defaults.
    EXPECT_TRUE(ends_with(current_of("release"), "150 ms")) << current_of("release");
    // Every parameter is listed with its name.
    for (const char* id :
         {"mode",       "drive",   "threshold", "buffer", "law",     "asymmetry", "output",
          "out_follow", "env_on",  "detector",  "attack", "release", "hold",      "periods",
          "topology",   "cutoff1", "cutoff2",   "step",   "listen",  "bypass"}) {
        EXPECT_FALSE(current_of(id).empty()) << id;
    }
}

// One input is rendered three times with different settings, and each time the samples of the
// output file are checked, not only the report.
TEST_F(RenderCli, settings_reach_the_audio) {
    const Sound in = loud_sound(2, 48000, 1.0);
    write_sound(dir / "in.wav", in);

    // Bypassed from the start: the output is the input, bit for bit.
    const Spawned bypassed =
        render({dir / "in.wav", "-o", dir / "bypassed.wav", "--set", "bypass=on"});
    ASSERT_EQ(bypassed.status, 0) << bypassed.err;
    // This compares with the sound in memory, so it needs in.wav to hold the samples without
    // rounding. It also fails if the bypass fades in at the start.
    EXPECT_EQ(read_sound(dir / "bypassed.wav").samples, in.samples);

    // A lower threshold moves the ceiling with it.
    const Spawned lower = render({dir / "in.wav", "-o", dir / "lower.wav", "--json", "--set",
                                  "threshold=-6 dB", "--set", "out_follow=true"});
    ASSERT_EQ(lower.status, 0) << lower.err;
    // Unlike [0], at(0) throws when there is no report, so an empty output fails the test instead
    // of reading past the end.
    const json rep = json_lines(lower.out).at(0);
    EXPECT_NEAR(rep["ceiling_dbfs"].get<double>(), -6.0,
                1e-4);  // follow buffer: ceiling at the threshold
    EXPECT_LE(db(peak_of(read_sound(dir / "lower.wav"))), -6.0 + 0.001);

    // The residual stage lets treble over the ceiling, and the report counts
    // exactly the samples of the file that lie over it.
    const Spawned residual =
        render({dir / "in.wav", "-o", dir / "residual.wav", "--json", "--set", "mode=Residual",
                "--set", "env_on=off", "--set", "cutoff1=20"});
    ASSERT_EQ(residual.status, 0) << residual.err;
    const json res = json_lines(residual.out).at(0);
    const Sound out = read_sound(dir / "residual.wav");
    // The ceiling as a linear amplitude with 0.001 dB of slack. A ceiling of -2.5 dBFS gives about
    // 0.74989 * 1.000115 = 0.74998, and only samples above that count as over.
    const double limit =
        std::pow(10.0, res["ceiling_dbfs"].get<double>() / 20.0) * std::pow(10.0, 0.001 / 20.0);
    std::uint64_t overs = 0;
    for (float v : out.samples) {
        // Counts single samples of every channel, not frames, so a stereo frame can add two.
        overs += static_cast<double>(std::fabs(v)) > limit ? 1 : 0;
    }
    // Many samples must be over, or the comparison below, with its tolerance of 2, would say
    // little.
    EXPECT_GT(overs, 100u);
    // The limit is worked out anew from the reported ceiling, so a sample lying right at it may
    // fall on either side. That is what the tolerance is for.
    EXPECT_NEAR(static_cast<double>(res["samples_over_ceiling"].get<std::uint64_t>()),
                static_cast<double>(overs), 2.0);
    EXPECT_GT(res["output_peak_dbfs"].get<double>(), res["ceiling_dbfs"].get<double>());
}

// Status 2 stands for a command line or setting that is refused up front; the tests expect 1 where
// a well-formed command fails on its files.
TEST_F(RenderCli, refused_settings_are_usage_errors_that_say_what_is_accepted) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 0.2));
    struct Case {
        std::string set;
        // Pieces of text that must all appear in the error message, so that the user learns what
        // would be accepted.
        std::vector<std::string> told;
    };
    // The near misses matter: "Soft knee" is accepted but not in lower case, and "-6 dB" is
    // accepted with its blank while "-3dB" is not. An unknown id is answered with known ones.
    const Case cases[] = {
        {"law=soft knee", {"law", "Tanh", "Soft knee", "Firm knee", "Smooth"}},
        {"threshold=-3dB", {"threshold", "-24.00", "0.00", "dB"}},
        {"cutoff1=loud", {"cutoff1", "Hz"}},
        {"volume=3", {"volume", "threshold", "bypass"}},
        {"threshold", {"ID=TEXT"}},
    };
    for (const Case& c : cases) {
        const Spawned r = render({dir / "in.wav", "-o", dir / "out.wav", "--set", c.set});
        EXPECT_EQ(r.status, 2) << c.set;
        for (const std::string& word : c.told) {
            EXPECT_NE(r.err.find(word), std::string::npos)
                << c.set << ": '" << word << "' not in " << r.err;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav")) << c.set;
    }
}

// The same settings travel two ways, through a saved file and directly on the command line, and
// must end in the same bytes. The steps build on each other: state.json, saved first, is used by
// the later ones.
TEST_F(RenderCli, saved_state_round_trips_and_renders_the_same_as_the_settings) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 0.5));
    const std::vector<std::string> sets = {"--set", "threshold=-6",  "--set", "law=Smooth",
                                           "--set", "mode=Residual", "--set", "cutoff1=300",
                                           "--set", "release=500",   "--set", "drive=7.3"};

    std::vector<std::string> save = sets;
    save.insert(save.end(), {"--save-state", dir / "state.json"});
    const Spawned saved = render(save);
    ASSERT_EQ(saved.status, 0) << saved.err;
    // The path is relative, so this looks in the folder the tests run in. A demo file left there
    // by another run would fail it.
    EXPECT_FALSE(std::filesystem::exists("sorn-demo.wav"));  // saving alone renders nothing
    const json state = json::parse(file_bytes(dir / "state.json"));
    EXPECT_EQ(state["params"]["threshold"]["f32"].get<double>(), -6.0);
    // A choice is stored by its index, while --list-params shows its text; Smooth is index 3.
    EXPECT_EQ(state["params"]["law"]["i32"].get<int>(), 3);
    // Exactly the values typed, not their round trips through the normalized form.
    EXPECT_EQ(state["params"]["release"]["f32"].get<double>(), 500.0);
    // 7.3 has no exact binary form, and a float widened to double would read about 7.30000019.
    // Equality with the double holds only if the file carries the number as the short decimal 7.3.
    EXPECT_EQ(state["params"]["drive"]["f32"].get<double>(), 7.3);
    EXPECT_TRUE(state.contains("version"));
    EXPECT_TRUE(state.contains("fields"));

    const Spawned listed = render({"--state", dir / "state.json", "--list-params"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(ends_with(line_of(listed.out, "law"), "Smooth"));
    EXPECT_TRUE(ends_with(line_of(listed.out, "threshold"), "-6.00 dB"));
    EXPECT_TRUE(ends_with(line_of(listed.out, "mode"), "Residual"));
    EXPECT_TRUE(ends_with(line_of(listed.out, "cutoff1"), "300.0 Hz"));

    // Saving what was loaded gives the same state back, byte for byte.
    const Spawned resaved =
        render({"--state", dir / "state.json", "--save-state", dir / "again.json"});
    ASSERT_EQ(resaved.status, 0) << resaved.err;
    // Comparing bytes and not parsed values also pins the order of the keys and the way numbers
    // are written.
    EXPECT_EQ(file_bytes(dir / "again.json"), file_bytes(dir / "state.json"));

    std::vector<std::string> direct = {dir / "in.wav", "-o", dir / "direct.wav"};
    direct.insert(direct.end(), sets.begin(), sets.end());
    ASSERT_EQ(render(direct).status, 0);
    ASSERT_EQ(render({dir / "in.wav", "-o", dir / "from_state.wav", "--state", dir / "state.json"})
                  .status,
              0);
    // The samples pass through the same settings in both runs, so even a tiny difference in a
    // loaded value would show here.
    EXPECT_EQ(file_bytes(dir / "direct.wav"), file_bytes(dir / "from_state.wav"));

    // A state as a CLAP host's stream holds it (8-byte little-endian length,
    // then the JSON) loads the same.
    const std::string json_text = file_bytes(dir / "state.json");
    std::string framed;
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first: a length of 300 is 0x12c and gives 0x2c, 0x01 and then six zero
        // bytes.
        framed.push_back(static_cast<char>((json_text.size() >> (8 * i)) & 0xff));
    }
    framed += json_text;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the program is started to read it.
    std::ofstream(dir / "framed.bin", std::ios::binary) << framed;
    const Spawned from_framed =
        render({"--state", dir / "framed.bin", "--save-state", dir / "unframed.json"});
    ASSERT_EQ(from_framed.status, 0) << from_framed.err;
    // Saving writes plain JSON, even when the state was loaded from the framed form.
    EXPECT_EQ(file_bytes(dir / "unframed.json"), json_text);

    // --set applies on top of a loaded state.
    const Spawned on_top =
        render({"--state", dir / "state.json", "--set", "law=Tanh", "--list-params"});
    ASSERT_EQ(on_top.status, 0);
    EXPECT_TRUE(ends_with(line_of(on_top.out, "law"), "Tanh"));
    // Only the law is replaced; the threshold still comes from the file, so --set does not reset
    // the other parameters to their defaults.
    EXPECT_TRUE(ends_with(line_of(on_top.out, "threshold"), "-6.00 dB"));
}

// A state file is told plain or length-framed by its first byte that is not
// whitespace, and a length whose low byte reads '{' is still a length: each
// loads without an error line and gives the same state back.
TEST_F(RenderCli, state_files_load_in_either_framing_whatever_their_first_byte) {
    ASSERT_EQ(render({"--set", "threshold=-7", "--save-state", dir / "state.json"}).status, 0);
    const std::string plain = file_bytes(dir / "state.json");
    // Puts the 8-byte length, lowest byte first, before the body. The first byte of the result is
    // therefore the body's size modulo 256, which the padding below steers.
    const auto framed = [](const std::string& body) {
        std::string bytes;
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xff));
        }
        return bytes + body;
    };
    // Padded inside the object to 123 + 256 k bytes: the length's low byte is '{'.
    std::string brace_length = plain;
    // For a plain size of 700 this is 123 + 256 * 3 - 700 = 191 blanks, giving 891 = 3 * 256 +
    // 123. The + 1 keeps the unsigned subtraction from wrapping. The blanks go in right after the
    // opening brace, where JSON ignores them.
    brace_length.insert(1, (123 + 256 * (plain.size() / 256 + 1) - plain.size()) % 256, ' ');
    // Guards the test itself: with another size the length would not begin with '{' and the case
    // would test nothing special.
    ASSERT_EQ(brace_length.size() % 256, 123u);
    // Padded to 32 + 256 k bytes: the length's low byte is a space.
    std::string space_length = plain;
    // The same sum with 32: a size of 700 takes 100 blanks and becomes 800 = 3 * 256 + 32. A
    // reader that skips leading blanks must not swallow this byte of the length.
    space_length.insert(1, (32 + 256 * (plain.size() / 256 + 1) - plain.size()) % 256, ' ');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"plain", plain},
        {"leading blanks", "  \t" + plain},
        {"leading line ends", "\r\n\n" + plain},
        {"framed", framed(plain)},
        {"framed, length ends in '{'", framed(brace_length)},
        {"framed, length ends in a space", framed(space_length)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "in.state", std::ios::binary | std::ios::trunc) << c.bytes;
        // --force is needed because out.json is there from the second round on.
        const Spawned r =
            render({"--state", dir / "in.state", "--save-state", dir / "out.json", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Each variant must come back as the plain text, without its padding, so blanks in a
        // loaded file do not reach a saved one.
        EXPECT_EQ(file_bytes(dir / "out.json"), plain);
    }
    // A file that is neither is refused by name, before any work.
    std::ofstream(dir / "in.state", std::ios::binary | std::ios::trunc) << "  [1, 2]";
    // The content is valid JSON, but behind the blanks stands '[', so it is no state object; the
    // command is refused although it would render nothing.
    const Spawned bad = render({"--state", dir / "in.state", "--list-params"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("in.state"), std::string::npos) << bad.err;
}

TEST_F(RenderCli, bad_state_files_are_refused_before_any_work) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 0.2));
    // Cut off in the middle of an object, so parsing has to fail at the end of the file. The other
    // path, missing.json, is not created at all.
    std::ofstream(dir / "broken.json") << "{\"params\": {";
    for (const std::string& state : {dir / "broken.json", dir / "missing.json"}) {
        const Spawned r = render({dir / "in.wav", "-o", dir / "out.wav", "--state", state});
        EXPECT_EQ(r.status, 2) << state;
        // The message must hold the full path as it was given, so the user can tell which file is
        // meant.
        EXPECT_NE(r.err.find(state), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
    // Nothing is overwritten by --save-state without --force.
    std::ofstream(dir / "kept.json") << "mine";
    // Status 1 and not 2: the command is well formed, and only the file already on disk stands in
    // its way.
    EXPECT_EQ(render({"--save-state", dir / "kept.json"}).status, 1);
    EXPECT_EQ(file_bytes(dir / "kept.json"), "mine");
}

TEST_F(RenderCli, six_channels_are_refused_naming_the_file_and_its_channel_count) {
    write_sound(dir / "surround.wav", loud_sound(6, 48000, 0.2));
    const Spawned r = render({dir / "surround.wav", "-o", dir / "out.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("surround.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("6 channels"), std::string::npos) << r.err;
    // The folder still holds just the input, so the refusal leaves neither an output nor a
    // temporary file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"surround.wav"});
}

TEST_F(RenderCli, unreadable_inputs_fail_by_name_while_the_others_are_done) {
    write_sound(dir / "good.wav", loud_sound(2, 48000, 0.2));
    // This file can be opened but not recognised as audio, so its error has to differ from that of
    // the missing one.
    std::ofstream(dir / "text.wav") << "this is not audio";
    std::filesystem::create_directory(dir / "out");
    const Spawned r = render({dir / "missing.wav", dir / "text.wav", dir / "good.wav", "--out-dir",
                              dir / "out", "--json"});
    // One failed input is enough for status 1, although good.wav is rendered.
    EXPECT_EQ(r.status, 1);
    // Each failure with its own reason, even when they fail at once on two
    // worker threads.
    EXPECT_NE(r.err.find("missing.wav': System error : No such file or directory"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("text.wav': Format not recognised"), std::string::npos) << r.err;
    const auto reports = json_lines(r.out);
    // Failed inputs get a report too, and reports follow the order of the arguments; that is why
    // the checks below can go by index.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports[0]["ok"].get<bool>());
    EXPECT_FALSE(reports[1]["ok"].get<bool>());
    EXPECT_TRUE(reports[2]["ok"].get<bool>());
    EXPECT_TRUE(std::filesystem::exists(dir / "out/good.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/text.wav"));
}

TEST_F(RenderCli, an_input_is_never_its_own_output) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 0.2));
    const std::string before = file_bytes(dir / "in.wav");
    // A link gives the input a second name, so comparing the paths as text would not notice that
    // both are one file.
    std::filesystem::create_symlink(dir / "in.wav", dir / "link.wav");
    // The last command reaches the input by another way: --out-dir keeps the file name, so the
    // input's own folder leads back to the input. --force must not lift the refusal in any of
    // them.
    const std::vector<std::vector<std::string>> commands = {
        {dir / "in.wav", "-o", dir / "in.wav"},
        {dir / "in.wav", "-o", dir / "in.wav", "--force"},
        {dir / "in.wav", "-o", dir / "link.wav", "--force"},
        {dir / "in.wav", "--out-dir", dir.path().string(), "--force"},
    };
    for (const auto& args : commands) {
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 2) << args.back();  // refused before any work
        EXPECT_NE(r.err.find("in.wav"), std::string::npos) << r.err;
        // Checked after every command, since a refusal that comes after opening the output could
        // already have emptied the input.
        EXPECT_EQ(file_bytes(dir / "in.wav"), before);
    }
}

TEST_F(RenderCli, existing_outputs_are_kept_unless_forced) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 0.2));
    std::ofstream(dir / "out.wav") << "precious";
    const Spawned kept = render({dir / "in.wav", "-o", dir / "out.wav"});
    EXPECT_EQ(kept.status, 1);
    // The error has to name the option that would allow the overwriting.
    EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
    EXPECT_EQ(file_bytes(dir / "out.wav"), "precious");

    ASSERT_EQ(render({dir / "in.wav", "-o", dir / "out.wav", "--force"}).status, 0);
    // 0.2 s at 48 kHz are 9600 frames, which shows that the old text was replaced by a complete
    // file.
    EXPECT_EQ(read_sound(dir / "out.wav").frames(), 9600u);
}

// Renders six inputs in one run with four workers and again in one run each, then compares the
// files byte by byte. State shared between workers would show up as a difference.
TEST_F(RenderCli, a_parallel_batch_gives_the_same_bytes_as_one_file_at_a_time) {
    std::vector<std::string> inputs;
    const int rates[] = {44100, 48000, 96000, 22050, 48000, 32000};
    for (int i = 0; i < 6; ++i) {
        // The lengths run from 0.7 to 1.2 s and mono alternates with stereo, so the jobs take
        // unequal time and an output written under a wrong name would not match.
        Sound s =
            loud_sound(1 + i % 2, rates[i], 0.7 + 0.1 * i, 1.0, static_cast<std::uint32_t>(i + 1));
        const std::string name = dir / ("take" + std::to_string(i) + ".wav");
        write_sound(name, s);
        inputs.push_back(name);
    }
    std::filesystem::create_directory(dir / "parallel");
    std::filesystem::create_directory(dir / "serial");

    std::vector<std::string> parallel = inputs;
    // Four workers for six files, so some worker has to take up another file after finishing one.
    parallel.insert(parallel.end(),
                    {"--out-dir", dir / "parallel", "-j", "4", "--json", "--block", "333"});
    const Spawned p = render(parallel);
    ASSERT_EQ(p.status, 0) << p.err;
    const auto reports = json_lines(p.out);
    ASSERT_EQ(reports.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(reports[i]["input"], inputs[i]);  // in input order, whatever finished first
    }

    for (const std::string& input : inputs) {
        // The options are written in their joined forms here, -j1 and --block=333, and must mean
        // the same as the separated ones above.
        ASSERT_EQ(render({input, "--out-dir", dir / "serial", "-j1", "--block=333"}).status, 0);
    }
    for (const std::string& input : inputs) {
        const std::string name = std::filesystem::path(input).filename().string();
        const std::string a = file_bytes(dir / ("parallel/" + name));
        // Two empty results would compare equal, so the comparison needs this check first.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, file_bytes(dir / ("serial/" + name))) << name;
    }
}

// The block size only sets how the samples are handed to the processor, so neither the file nor
// the meter readings may depend on it.
TEST_F(RenderCli, host_block_size_changes_neither_the_audio_nor_the_meter_frames) {
    // At 2 kHz the processor's 4096-frame meter ring holds 32768 samples, so
    // the largest block would overflow it if handed over whole.
    write_sound(dir / "slow.wav", loud_sound(1, 2000, 40.0));
    std::vector<json> reports;
    // The sound has 40 s * 2000 = 80000 samples. A block of 65536 spans 8192 meter frames of 8
    // samples, twice what the ring holds. Size 1 has to come first, because its file is the
    // reference for the others.
    for (const char* block : {"1", "64", "4096", "65536"}) {
        const std::string out = dir / (std::string("out") + block + ".wav");
        const Spawned r = render({dir / "slow.wav", "-o", out, "--block", block, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        reports.push_back(json_lines(r.out).at(0));
        EXPECT_EQ(file_bytes(out), file_bytes(dir / "out1.wav")) << block;
    }
    for (const json& rep : reports) {
        // 4 ms at 2 kHz are 8 samples, so 80000 samples give 10000 frames; a frame lost in an
        // overflowing ring would lower the count.
        EXPECT_EQ(rep["meter_frames"], 80000 / 8);  // one frame per 4 ms
        // Compared exactly, since the reduction is read from the same frames whatever the block
        // size.
        EXPECT_EQ(rep["envelope_reduction_db"], reports[0]["envelope_reduction_db"]);
        EXPECT_EQ(rep["stage_reduction_db"], reports[0]["stage_reduction_db"]);
    }
}

TEST_F(RenderCli, containers_and_sample_formats) {
    struct Case {
        int input_format;
        std::string format_option;  // empty: none
        int expected;               // 0: refused
    };
    // The container stays that of the input, and --format changes only the sample format. The
    // refused rows ask for what the container cannot hold: FLAC has no float samples, and Vorbis
    // has no PCM format to choose.
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "s16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "f32", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "s16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "f32", 0},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "s16", 0},
    };
    // Runs parallel to cases by index, so a new case needs its extension at the same place here.
    const char* extension[] = {".wav",  ".wav",  ".wav",  ".aiff", ".aiff",
                               ".flac", ".flac", ".flac", ".ogg",  ".ogg"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Sound s = loud_sound(2, 48000, 0.3);
        s.format = c.input_format;
        const std::string in = dir / ("in" + std::to_string(i) + extension[i]);
        const std::string out = dir / ("out" + std::to_string(i) + extension[i]);
        write_sound(in, s);
        std::vector<std::string> args = {in, "-o", out};
        if (!c.format_option.empty()) {
            args.insert(args.end(), {"--format", c.format_option});
        }
        const Spawned r = render(args);
        // A refused format is status 1, not a usage error: s16 and f32 are valid options, and only
        // the input's container rules them out.
        if (c.expected == 0) {
            EXPECT_EQ(r.status, 1) << i;
            EXPECT_FALSE(r.err.empty());
            EXPECT_FALSE(std::filesystem::exists(out)) << i;
            continue;
        }
        ASSERT_EQ(r.status, 0) << i << ": " << r.err;
        const Sound got = read_sound(out);
        // The masks keep the container and the sample format and drop the other bits, such as byte
        // order, which libsndfile may set when reading.
        EXPECT_EQ(got.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected) << i;
        // Holds for the lossy Vorbis file as well, where the samples change but the length must
        // not.
        EXPECT_EQ(got.frames(), s.frames()) << i;
    }

    // The output's name may not claim another container than it gets.
    write_sound(dir / "x.wav", loud_sound(2, 48000, 0.1));
    // The input is WAV, so the output would be WAV under a name ending in .flac.
    const Spawned r = render({dir / "x.wav", "-o", dir / "x.flac"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("container"), std::string::npos) << r.err;
}

TEST_F(RenderCli, without_input_it_renders_the_demo_and_reports_it) {
    // The demo is written to the current folder, so the program is started inside the temporary
    // one. Otherwise it would leave a file where the saved-state test checks that none exists.
    const Spawned r = render({}, {.working_dir = dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound demo = read_sound(dir / "sorn-demo.wav");
    EXPECT_EQ(demo.sample_rate, 48000);
    EXPECT_EQ(demo.channels, 2);
    // 10 s at 48 kHz.
    EXPECT_EQ(demo.frames(), 480000u);
    EXPECT_LE(db(peak_of(demo)), -2.5 + 0.001);
    EXPECT_NE(r.out.find("sorn-demo.wav"), std::string::npos);
    EXPECT_NE(r.out.find("dBTP"), std::string::npos);

    // Run again: the demo is not overwritten without --force.
    EXPECT_EQ(render({}, {.working_dir = dir.path().string()}).status, 1);
    const Spawned forced = render({"--force", "--json"}, {.working_dir = dir.path().string()});
    ASSERT_EQ(forced.status, 0) << forced.err;
    const json rep = json_lines(forced.out).at(0);
    // The demo has to be loud enough to make the limiter work, or it would demonstrate nothing.
    EXPECT_GT(rep["envelope_reduction_db"].get<double>(), 0.5);
    EXPECT_GT(rep["input_peak_dbfs"].get<double>(), -1.5);  // over the default threshold
}

TEST_F(RenderCli, malformed_command_lines_are_usage_errors) {
    write_sound(dir / "a.wav", loud_sound(1, 48000, 0.1));
    write_sound(dir / "b.wav", loud_sound(1, 48000, 0.1));
    // Among these are values out of range or not numbers, two inputs for one -o, an unknown sample
    // format, an output folder that does not exist and an option without its value.
    const std::vector<std::vector<std::string>> commands = {
        {"--no-such-option"},
        {dir / "a.wav", "--block", "0"},
        {dir / "a.wav", "--block", "many"},
        {dir / "a.wav", "-j", "0"},
        {dir / "a.wav", dir / "b.wav", "-o", dir / "c.wav"},
        {dir / "a.wav", "--format", "s32"},
        {dir / "a.wav", "--out-dir", dir / "nowhere"},
        {dir / "a.wav", "-o"},
        {dir / "a.wav", dir / "a.wav", "--out-dir", dir / "x"},
    };
    for (const auto& args : commands) {
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos);
        // Standard output stays empty on a usage error, so a script reading reports does not
        // mistake the message for one.
        EXPECT_TRUE(r.out.empty());
    }
    // None of the commands may leave anything behind, not even a folder created for --out-dir.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));

    const Spawned help = render({"--help"});
    // Help that was asked for is a success and goes to standard output, unlike the hint to --help
    // after an error.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("dither"), std::string::npos);
}

TEST_F(RenderCli, progress_shows_only_on_a_terminal_and_quiet_prints_nothing) {
    write_sound(dir / "in.wav", loud_sound(2, 48000, 1.0));
    // Standard error is attached to a terminal here, which is what turns the progress display on.
    const Spawned on_terminal = render({dir / "in.wav", "-o", dir / "a.wav"},
                                       {.working_dir = "", .stderr_on_terminal = true});
    ASSERT_EQ(on_terminal.status, 0) << on_terminal.err;
    EXPECT_NE(on_terminal.err.find("sorn-render ["), std::string::npos) << on_terminal.err;
    EXPECT_NE(on_terminal.err.find("/1 file"), std::string::npos) << on_terminal.err;

    const Spawned piped = render({dir / "in.wav", "-o", dir / "b.wav"});
    ASSERT_EQ(piped.status, 0);
    // Without a terminal a successful run writes nothing to standard error, so any text there can
    // be taken as a problem.
    EXPECT_TRUE(piped.err.empty()) << piped.err;

    // Run on a terminal on purpose: there the progress would show, so its absence is owed to
    // --quiet.
    const Spawned quiet = render({dir / "in.wav", "-o", dir / "c.wav", "--quiet"},
                                 {.working_dir = "", .stderr_on_terminal = true});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.out.empty());
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    // Quiet silences the messages only; the file is still rendered.
    EXPECT_TRUE(std::filesystem::exists(dir / "c.wav"));
}

}  // namespace
