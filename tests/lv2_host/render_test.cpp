// A render through Sorn.lv2 equals sorn-render's, bit for bit: the same
// file, the same settings (the tool's saved state, the host's ports), both
// from the instant of activation, for both plug-ins.
#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "clap_host_driver.h"
#include "lv2_host.h"
#include "render/sound_files.h"
#include "render/spawn.h"

namespace sorn::test::lv2_host {
namespace {

TEST(Lv2Render, equals_sorn_render_on_the_same_file_and_settings) {
    struct Case {
        std::string plugin;
        int channels;
        int rate;
        std::uint32_t block;
    };
    for (const Case& c : {Case{kStereo, 2, 48000, 512}, Case{kMono, 1, 44100, 333}}) {
        SCOPED_TRACE(c.plugin);
        TempDir dir;
        Sound input = loud_sound(c.channels, c.rate, 1.5, 2.0, 5);
        input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        write_sound(dir / "in.wav", input);

        // Residual mode with a few settings off their defaults, as the tool
        // reads them from a saved state and the host writes them to ports.
        std::string state = clap_host::kFreshStateJson;
        const auto set = [&state](const std::string& from, const std::string& to) {
            state.replace(state.find(from), from.size(), to);
        };
        set("\"mode\":{\"i32\":0}", "\"mode\":{\"i32\":1}");
        set("\"drive\":{\"f32\":0.0}", "\"drive\":{\"f32\":7.5}");
        set("\"cutoff1\":{\"f32\":150.0}", "\"cutoff1\":{\"f32\":95.5}");
        set("\"topology\":{\"i32\":0}", "\"topology\":{\"i32\":1}");
        std::ofstream(dir / "state.json") << state;

        const Spawned render = spawn(
            SORN_RENDER_PATH, {"--from-activation", "--block", std::to_string(c.block), "--state",
                               dir / "state.json", dir / "in.wav", "-o", dir / "out.wav"});
        ASSERT_EQ(render.status, 0) << render.err;
        const Sound rendered = read_sound(dir / "out.wav");
        ASSERT_EQ(rendered.samples.size(), input.samples.size());

        Instance sorn(c.plugin, c.rate);
        sorn.control("mode") = 1.0f;
        sorn.control("drive") = 7.5f;
        sorn.control("cutoff1") = 95.5f;
        sorn.control("topology") = 1.0f;
        sorn.activate();
        const auto channels = static_cast<std::size_t>(c.channels);
        std::vector<std::vector<float>> planar(channels);
        for (std::size_t i = 0; i < input.samples.size(); ++i) {
            planar[i % channels].push_back(input.samples[i]);
        }
        const auto out = sorn.run_all(planar, c.block);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < rendered.samples.size(); ++i) {
            const float ours = out[i % channels][i / channels];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ours),
                      std::bit_cast<std::uint32_t>(rendered.samples[i]))
                << "sample " << i;
            changed += ours != input.samples[i] ? 1 : 0;
        }
        EXPECT_GT(changed, rendered.samples.size() / 2) << "the settings did not reach the audio";
    }
}

}  // namespace
}  // namespace sorn::test::lv2_host
