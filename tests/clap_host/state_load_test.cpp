// A state loaded into a running instance, as hosts restore a session (they
// activate first and load after): from the next block on it sounds exactly
// as an instance made with that state, and as sorn-render renders the file
// with it. Nothing glides from the values the instance had before the load.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "support/state_loads.h"
#if defined(SORN_RENDER_PATH)
#include "render/tool_reference.h"
#endif

namespace sorn::test::clap_host {
namespace {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 480;

// In place, in blocks of kBlock.
PlanarFloats run(const Instance& sorn, PlanarFloats audio) {
    return process_in_blocks(sorn, std::move(audio), kBlock);
}

TEST(ClapStateLoad, a_running_instance_sounds_as_one_made_with_the_loaded_state) {
    const PlanarFloats file = loud_song();
    // Loaded after the fade-in, and in its middle (its reference is the
    // output gain the state asks for, not the one before).
    for (const std::size_t before : {std::size_t{4800}, std::size_t{240}}) {
        for (const LoadedState& state : gliding_states()) {
            SCOPED_TRACE(std::string(state.name) + ", loaded after " + std::to_string(before) +
                         " frames of silence");
            const std::string json = state.json(kFreshStateJson);
            Host host;
            Instance running(host);
            ASSERT_TRUE(running.activate(kRate, 1, kBlock));
            ASSERT_TRUE(running.start_processing());
            run(running, silent_frames(before));
            ASSERT_TRUE(running.load(framed(json)));
            const PlanarFloats heard = run(running, file);

            Instance made(host);
            ASSERT_TRUE(made.load(framed(json)));
            ASSERT_TRUE(made.activate(kRate, 1, kBlock));
            ASSERT_TRUE(made.start_processing());
            run(made, silent_frames(before));
            expect_same_bits(heard, run(made, file), "made with the state");
#if defined(SORN_RENDER_PATH)
            if (before >= 960) {  // past the fade-in, as after the tool's pre-roll
                expect_same_bits(heard, render_with_state(file, 48000, json), "sorn-render");
            }
#endif
        }
    }
}

}  // namespace
}  // namespace sorn::test::clap_host
