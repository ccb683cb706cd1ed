// A state loaded into a running instance, as hosts restore a project (they
// activate first and load after), through the component's setState or the
// controller's setComponentState: from the next block on it sounds exactly
// as an instance made with that state, and as sorn-render renders the file
// with it. Nothing glides from the values the instance had before the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "plugin_host.h"
#include "support/state_loads.h"
#if defined(SORN_RENDER_PATH)
#include "render/tool_reference.h"
#endif

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 480;

const std::string kFreshState =
    R"({"version":"0.1.2","params":{"asymmetry":{"f32":0.0},"attack":{"f32":3.0},"buffer":{"f32":1.0},"bypass":{"bool":false},"cutoff1":{"f32":150.0},"cutoff2":{"f32":600.0},"detector":{"i32":0},"drive":{"f32":0.0},"env_on":{"bool":true},"hold":{"f32":30.0},"law":{"i32":0},"listen":{"i32":0},"mode":{"i32":0},"out_follow":{"bool":false},"output":{"f32":-2.0},"periods":{"f32":3.0},"release":{"f32":150.0},"step":{"f32":3.0},"threshold":{"f32":-1.5},"topology":{"i32":0}},"fields":{}})";

// In place, in blocks of kBlock.
PlanarFloats run(Plugin& sorn, PlanarFloats audio) {
    return process_in_blocks(sorn, std::move(audio), kBlock);
}

enum class Via { component_set_state, controller_set_component_state };

tresult load(Plugin& sorn, const std::string& json, Via via) {
    if (via == Via::component_set_state) {
        return sorn.load(json);
    }
    MemoryStream stream(json);
    return sorn.controller->setComponentState(&stream);
}

TEST(Vst3StateLoad, a_running_instance_sounds_as_one_made_with_the_loaded_state) {
    const PlanarFloats file = loud_song();
    for (const Via via : {Via::component_set_state, Via::controller_set_component_state}) {
        // Loaded after the fade-in, and in its middle (its reference is the
        // output gain the state asks for, not the one before).
        for (const std::size_t before : {std::size_t{4800}, std::size_t{240}}) {
            for (const LoadedState& state : gliding_states()) {
                SCOPED_TRACE(std::string(state.name) + ", loaded after " + std::to_string(before) +
                             " frames of silence through " +
                             (via == Via::component_set_state ? "setState" : "setComponentState"));
                const std::string json = state.json(kFreshState);
                Plugin running;
                ASSERT_NE(running.component, nullptr);
                running.start(kRate, static_cast<std::int32_t>(kBlock));
                run(running, silent_frames(before));
                ASSERT_EQ(load(running, json, via), kResultOk);
                const PlanarFloats heard = run(running, file);

                Plugin made;
                ASSERT_EQ(load(made, json, via), kResultOk);
                made.start(kRate, static_cast<std::int32_t>(kBlock));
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
}

}  // namespace
}  // namespace sorn::test::vst3
