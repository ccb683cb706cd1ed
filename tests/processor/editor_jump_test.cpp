// A whole setting that the editor sets at once (a preset, an A/B swap) is
// heard from the next block exactly as an instance made with it sounds: the
// drive's smoother and the output gain's glide land at once, as after a
// state load, instead of ramping over from the old setting.
#include <gtest/gtest.h>

#include "processor_rig.h"

namespace sorn::plugin {
namespace {

void choose(ParameterSet& p) {
    p.drive.set_plain(9.0f);
    p.output.set_plain(-7.0f);
    p.threshold.set_plain(-12.0f);
}

// A quiet sine under every threshold, so only the drive and output act.
test::Channels quiet(std::size_t frames) {
    test::Channels audio(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        audio[0][i] = audio[1][i] = 0.01f * static_cast<float>((i % 64)) / 64.0f;
    return audio;
}

TEST(EditorJump, an_announced_jump_sounds_from_the_next_block_as_an_instance_made_with_it) {
    // Reference: made with the setting, its fade-in over.
    test::ProcessorRig made;
    choose(*made.params);
    ASSERT_TRUE(made.initialize());
    made.run(quiet(9600), 256);
    const test::Channels b = made.run(quiet(512), 256);

    for (const bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "announced" : "not announced");
        test::ProcessorRig jumped;
        ASSERT_TRUE(jumped.initialize());
        jumped.run(quiet(9600), 256);  // at the defaults, settled
        choose(*jumped.params);
        if (announce) jumped.params->current_preset().announce_jump();
        const test::Channels a = jumped.run(quiet(512), 256);
        if (announce) {
            EXPECT_EQ(a, b);
            EXPECT_EQ(jumped.processor.output_gain(), made.processor.output_gain());
        } else {
            EXPECT_NE(a, b) << "without the announcement the setting glides in";
        }
    }
}

}  // namespace
}  // namespace sorn::plugin
