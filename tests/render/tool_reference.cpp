/*
 * Runs planar audio through the sorn-render program and returns its output as planar audio. Both
 * entry points make a fresh temporary folder and hand it to one helper, which writes the input,
 * spawns the tool and reads the result back. The samples are in memory before the folder is
 * removed on return.
 */
#include "tool_reference.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

#include "sound_files.h"
#include "spawn.h"

namespace sorn::test {

namespace {

std::vector<std::vector<float>> render_in(const TempDir& dir,
                                          const std::vector<std::vector<float>>& planar,
                                          int sample_rate, const std::vector<std::string>& args) {
    Sound in;
    in.sample_rate = sample_rate;
    in.channels = static_cast<int>(planar.size());
    in.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The first channel sets the length, so the others must be at least as long.
    const std::size_t frames = planar.empty() ? 0 : planar[0].size();
    for (std::size_t i = 0; i < frames; ++i) {
        for (const auto& channel : planar) {
            in.samples.push_back(channel[i]);
        }
    }
    write_sound(dir / "in.wav", in);
    std::vector<std::string> command = {dir / "in.wav", "-o", dir / "out.wav", "-q"};
    // The caller's arguments come after the fixed ones.
    command.insert(command.end(), args.begin(), args.end());
    const Spawned r = spawn(SORN_RENDER_PATH, command);
    if (r.status != 0) {
        ADD_FAILURE() << "sorn-render exited with " << r.status << ": " << r.err;
        return {};
    }
    const Sound out = read_sound(dir / "out.wav");
    // Sized from the file the tool wrote, so the channel count and length may differ from the
    // input's. In stereo, frame 3 of channel 1 is sample 7.
    std::vector<std::vector<float>> result(static_cast<std::size_t>(out.channels),
                                           std::vector<float>(out.frames()));
    for (std::size_t i = 0; i < out.frames(); ++i) {
        for (std::size_t c = 0; c < result.size(); ++c) {
            result[c][i] = out.samples[i * result.size() + c];
        }
    }
    return result;
}

}  // namespace

std::vector<std::vector<float>> render_with_args(const std::vector<std::vector<float>>& planar,
                                                 int sample_rate,
                                                 const std::vector<std::string>& args) {
    const TempDir dir;
    return render_in(dir, planar, sample_rate, args);
}

std::vector<std::vector<float>> render_with_state(const std::vector<std::vector<float>>& planar,
                                                  int sample_rate, const std::string& state_json) {
    const TempDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool starts.
    std::ofstream(dir / "state.json", std::ios::binary) << state_json;
    return render_in(dir, planar, sample_rate, {"--state", dir / "state.json"});
}

}  // namespace sorn::test
