// WAV files whose headers do not give their true length, as pipes and
// interrupted recorders leave them: a size of 0xffffffff on a stream, a
// data size of 0 over half a minute of audio, an RF64 header that promises
// more than the file holds; and the limited audio written to standard
// output. Hand-made headers, fed to the built sorn-render from real files
// and through real pipes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;
using nlohmann::json;

constexpr std::uint32_t FRAMES = 4800;  // 0.1 s of 16-bit stereo at 48 kHz
constexpr std::uint32_t ALIGN = 4;
constexpr std::uint32_t UNKNOWN = 0xffffffffu;

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// FRAMES frames of a loud two-tone signal, 16-bit stereo little-endian.
std::string pcm() {
    const Sound s = loud_sound(2, 48000, FRAMES / 48000.0);
    std::string bytes;
    for (float v : s.samples) {
        const auto x = static_cast<std::int16_t>(v * 32767.0f);
        bytes.push_back(static_cast<char>(x & 0xff));
        bytes.push_back(static_cast<char>((x >> 8) & 0xff));
    }
    return bytes;
}

std::string format_chunk() {
    std::string f = "fmt ";
    put32(f, 16);
    f += std::string("\x01\x00\x02\x00", 4);  // PCM, two channels
    put32(f, 48000);
    put32(f, 48000 * ALIGN);
    f += std::string("\x04\x00\x10\x00", 4);  // block align 4, 16 bits
    return f;
}

// A RIFF WAVE file: header sizes as given (nullopt: the true ones), then
// `data` and whatever follows it.
std::string wav(std::optional<std::uint32_t> riff_size, std::optional<std::uint32_t> data_size,
                const std::string& data, const std::string& after = "") {
    std::string body = "WAVE" + format_chunk() + "data";
    put32(body, data_size.value_or(static_cast<std::uint32_t>(data.size())));
    body += data + after;
    std::string file = "RIFF";
    put32(file, riff_size.value_or(static_cast<std::uint32_t>(body.size())));
    return file + body;
}

// An RF64 file whose ds64 chunk gives `claimed_frames`.
std::string rf64(std::uint64_t claimed_frames, const std::string& data) {
    std::string body = "WAVEds64";
    put32(body, 28);
    put64(body, 4 + 8 + 28 + 24 + 8 + claimed_frames * ALIGN);  // the RIFF size
    put64(body, claimed_frames * ALIGN);
    put64(body, claimed_frames);
    put32(body, 0);  // no table
    body += format_chunk() + "data";
    put32(body, UNKNOWN);
    std::string file = "RF64";
    put32(file, UNKNOWN);
    return file + body + data;
}

std::string chunk(const std::string& id, const std::string& payload) {
    std::string c = id;
    put32(c, static_cast<std::uint32_t>(payload.size()));
    return c + payload;
}

void save(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

json only_json(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    return json::parse(line);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RenderStream : public ::testing::Test {
protected:
    void SetUp() override {
        save(dir / "whole.wav", wav(std::nullopt, std::nullopt, pcm()));
        const Spawned r = spawn(SORN_RENDER_PATH, {dir / "whole.wav", "-o", dir / "whole-out.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        reference = read_sound(dir / "whole-out.wav").samples;
    }

    // `bytes` through a pipe from cat into sorn-render's standard input.
    Spawned through_pipe(const std::string& bytes, const std::string& output) {
        save(dir / "stream.bin", bytes);
        return spawn("/bin/sh", {"-c", "cat \"$0\" | \"$@\"", dir / "stream.bin", SORN_RENDER_PATH,
                                 "-", "-o", output, "--json", "--force"});
    }

    TempDir dir;
    std::vector<float> reference;  // the intact file, limited
};

struct Case {
    const char* name;
    std::string bytes;
    int status;
    bool complete;
    std::int64_t frames;
    std::int64_t expected;  // frames_expected: 0 when the length is not known
    const char* warning;    // part of the one warning, or "" for none
};

void check(const Case& c, const Spawned& r, const std::string& output,
           const std::vector<float>& reference) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.status, c.status) << r.err;
    const json rep = only_json(r.out);
    EXPECT_EQ(rep["ok"].get<bool>(), c.status == 0);
    EXPECT_EQ(rep["complete"].get<bool>(), c.complete);
    EXPECT_EQ(rep["frames"], c.frames);
    EXPECT_EQ(rep["frames_expected"], c.expected);
    if (*c.warning == '\0') {
        EXPECT_TRUE(rep["warnings"].empty()) << rep["warnings"];
    } else {
        ASSERT_EQ(rep["warnings"].size(), 1u) << rep["warnings"];
        EXPECT_TRUE(has(rep["warnings"][0].get<std::string>(), c.warning)) << rep["warnings"];
        EXPECT_TRUE(has(r.err, c.warning)) << r.err;
    }
    // Whatever was read is the intact file's audio, limited the same.
    if (c.frames == FRAMES) {
        EXPECT_EQ(read_sound(output).samples, reference);
    }
}

// A stream's header sizes are only a writer's guess: 0xffffffff, or any size
// that runs past the end, means "to the end of the stream", and the stream
// is whole when it ends on a frame boundary.
TEST_F(RenderStream, a_wav_on_a_pipe_is_read_to_its_end_and_whole_on_a_frame_boundary) {
    const std::string audio = pcm();
    const std::string list = chunk("LIST", std::string("INFOISFT\x06\x00\x00\x00sorn\x00\x00", 18));
    const Case cases[] = {
        {"sizes unknown", wav(UNKNOWN, UNKNOWN, audio), 0, true, FRAMES, 0, ""},
        {"sizes twice the stream", wav(2 * 36 + 2 * FRAMES * ALIGN, 2 * FRAMES * ALIGN, audio), 0,
         true, FRAMES, 0, ""},
        {"sizes true", wav(std::nullopt, std::nullopt, audio), 0, true, FRAMES, FRAMES, ""},
        {"sizes true, a chunk after the audio", wav(std::nullopt, std::nullopt, audio, list), 0,
         true, FRAMES, FRAMES, ""},
        {"sizes unknown, cut 3 bytes into a frame", wav(UNKNOWN, UNKNOWN, audio + "\x01\x02\x03"),
         1, false, FRAMES, 0,
         "ended early: it stops in the middle of a frame (4800 whole frames "
         "read, then 3 bytes of the next)"},
        {"data size 0", wav(0, 0, audio), 0, true, FRAMES, 0,
         "data size field says 0; read 4800 frames to the end of the file"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / "out.wav";
        check(c, through_pipe(c.bytes, out), out, reference);
    }
}

// A regular file's sizes are the truth, except a data chunk that is the last
// and whose size says less than the audio that follows it (a recorder killed
// before it came back to its header): that is read to the end of the file.
TEST_F(RenderStream, a_stale_data_size_in_a_file_is_read_past_and_a_short_rf64_ended_early) {
    const std::string audio = pcm();
    const std::string list = chunk("LIST", std::string("INFOISFT\x06\x00\x00\x00sorn\x00\x00", 18));
    std::string id3v1 = "TAG" + std::string(125, 'x');
    const Case cases[] = {
        {"data size 0", wav(std::nullopt, 0, audio), 0, true, FRAMES, FRAMES,
         "data size field says 0; read 4800 frames to the end of the file"},
        {"data and RIFF sizes 0", wav(0, 0, audio), 0, true, FRAMES, FRAMES,
         "data size field says 0; read 4800 frames to the end of the file"},
        {"data size of 1000 frames", wav(36 + 1000 * ALIGN, 1000 * ALIGN, audio), 0, true, FRAMES,
         FRAMES, "data size field says 4000; read 4800 frames to the end of the file"},
        {"a chunk after the audio", wav(std::nullopt, std::nullopt, audio, list), 0, true, FRAMES,
         FRAMES, ""},
        {"a tag after the file", wav(std::nullopt, std::nullopt, audio) + id3v1, 0, true, FRAMES,
         FRAMES, ""},
        {"data size 0 and no audio, a chunk after", wav(std::nullopt, 0, "", list), 0, true, 0, 0,
         ""},
        {"RF64, whole", rf64(FRAMES, audio), 0, true, FRAMES, FRAMES, ""},
        {"RF64 claiming 2^31 frames", rf64(std::uint64_t{1} << 31, audio.substr(0, 1000 * ALIGN)),
         1, false, 1000, std::int64_t{1} << 31, "ended early: 1000 of 2147483648 frames read"},
    };
    for (const Case& c : cases) {
        save(dir / "in.wav", c.bytes);
        const std::string out = dir / "out.wav";
        check(c, spawn(SORN_RENDER_PATH, {dir / "in.wav", "-o", out, "--json", "--force"}), out,
              reference);
    }
}

// "-o -" is standard output: the limited audio alone goes there, in the
// input's container (a WAV with the sizes a stream leaves unknown), the
// report to standard error; a container that must go back to its header
// is refused before anything is written.
TEST_F(RenderStream, dash_o_writes_the_audio_to_standard_output_and_the_report_beside_it) {
    Sound floats = loud_sound(2, 48000, 0.1, 1.0, 3);
    floats.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    write_sound(dir / "floats.wav", floats);
    Sound flac = loud_sound(1, 44100, 0.1, 1.0, 4);
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    write_sound(dir / "in.flac", flac);
    SpawnOptions here;
    here.working_dir = dir.path().string();
    struct Stream {
        const char* input;
        const char* file_output;
        const char* starts;  // the stream's first bytes
    };
    for (const Stream& c : {Stream{"whole.wav", "file.wav", "RIFF\xff\xff\xff\xffWAVE"},
                            Stream{"floats.wav", "file.wav", "RIFF\xff\xff\xff\xffWAVE"},
                            Stream{"in.flac", "file.flac", "fLaC"}}) {
        SCOPED_TRACE(c.input);
        const Spawned r = spawn(SORN_RENDER_PATH, {c.input, "-o", "-"}, here);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u);
        EXPECT_TRUE(has(r.err, std::string(c.input) + " -> -\n")) << r.err;
        EXPECT_TRUE(has(r.err, "output peak")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "-"));
        // The same audio as written to a file.
        ASSERT_EQ(spawn(SORN_RENDER_PATH, {c.input, "-o", c.file_output, "--force"}, here).status,
                  0);
        save(dir / "streamed.bin", r.out);
        EXPECT_EQ(read_sound(dir / "streamed.bin").samples,
                  read_sound(dir / c.file_output).samples);
    }
    const std::string header =
        spawn(SORN_RENDER_PATH, {"whole.wav", "-o", "-"}, here).out.substr(0, 44);
    EXPECT_EQ(header.substr(40, 4), "\xff\xff\xff\xff");  // the data size

    // With --json the report is a line of JSON on standard error; with -q nothing.
    const Spawned j = spawn(SORN_RENDER_PATH, {"whole.wav", "-o", "-", "--json"}, here);
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(only_json(j.err)["output"], "-");
    EXPECT_EQ(j.out.size(), 44u + FRAMES * ALIGN);
    const Spawned quiet = spawn(SORN_RENDER_PATH, {"whole.wav", "-o", "-", "-q"}, here);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, j.out);

    // Through a pipe into another sorn-render, which reads it whole: neither
    // the WAV's sizes nor the AU's are known on the way.
    Sound au = loud_sound(2, 48000, 0.1, 1.0, 5);
    au.format = SF_FORMAT_AU | SF_FORMAT_PCM_16;
    write_sound(dir / "in.au", au);
    for (const auto& [input, output] :
         {std::pair{"whole.wav", "chained.wav"}, std::pair{"in.au", "chained.au"}}) {
        SCOPED_TRACE(input);
        const Spawned chained =
            spawn("/bin/sh",
                  {"-c", "\"$0\" \"$1\" -o - -q | \"$0\" - -o \"$2\" --json --force",
                   SORN_RENDER_PATH, input, output},
                  here);
        EXPECT_EQ(chained.status, 0) << chained.err;
        const json rep = only_json(chained.out);
        EXPECT_TRUE(rep["complete"].get<bool>());
        EXPECT_EQ(rep["frames"], FRAMES);
        EXPECT_TRUE(rep["warnings"].empty());
    }

    // Refused, with nothing on standard output: a container that cannot be
    // streamed, a batch, and a terminal.
    Sound aiff = loud_sound(2, 48000, 0.1);
    aiff.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    write_sound(dir / "in.aiff", aiff);
    const Spawned refused = spawn(SORN_RENDER_PATH, {"in.aiff", "-o", "-"}, here);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_TRUE(has(refused.err, "standard output (-o -) cannot take AIFF")) << refused.err;
    EXPECT_EQ(refused.out, "");
    const Spawned batch = spawn(SORN_RENDER_PATH, {"whole.wav", "floats.wav", "-o", "-"}, here);
    EXPECT_EQ(batch.status, 2);
    EXPECT_TRUE(has(batch.err, "-o - writes one file to standard output")) << batch.err;
    EXPECT_EQ(batch.out, "");
    SpawnOptions terminal = here;
    terminal.stdout_on_terminal = true;
    const Spawned on_terminal = spawn(SORN_RENDER_PATH, {"whole.wav", "-o", "-"}, terminal);
    EXPECT_EQ(on_terminal.status, 2);
    EXPECT_TRUE(has(on_terminal.err, "standard output, which is a terminal")) << on_terminal.err;
    EXPECT_EQ(on_terminal.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

}  // namespace
