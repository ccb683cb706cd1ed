#include "tool_reference.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

#include "sound_files.h"
#include "spawn.h"

namespace sorn::test {

std::vector<std::vector<float>> render_with_state(const std::vector<std::vector<float>>& planar,
                                                  int sample_rate, const std::string& state_json) {
    TempDir dir;
    Sound in;
    in.sample_rate = sample_rate;
    in.channels = static_cast<int>(planar.size());
    in.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::size_t frames = planar.empty() ? 0 : planar[0].size();
    for (std::size_t i = 0; i < frames; ++i) {
        for (const auto& channel : planar) {
            in.samples.push_back(channel[i]);
        }
    }
    write_sound(dir / "in.wav", in);
    std::ofstream(dir / "state.json", std::ios::binary) << state_json;

    const Spawned r = spawn(SORN_RENDER_PATH, {dir / "in.wav", "-o", dir / "out.wav", "--state",
                                               dir / "state.json", "-q"});
    if (r.status != 0) {
        ADD_FAILURE() << "sorn-render exited with " << r.status << ": " << r.err;
        return {};
    }
    const Sound out = read_sound(dir / "out.wav");
    std::vector<std::vector<float>> result(static_cast<std::size_t>(out.channels),
                                           std::vector<float>(out.frames()));
    for (std::size_t i = 0; i < out.frames(); ++i) {
        for (std::size_t c = 0; c < result.size(); ++c) {
            result[c][i] = out.samples[i * result.size() + c];
        }
    }
    return result;
}

}  // namespace sorn::test
