// process() runs on the host's audio thread: it must not allocate, from the
// first block on, whatever the parameters do between blocks.

#include <gtest/gtest.h>

#include "processor_rig.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace sorn::plugin::test {
namespace {

// Plays ninety blocks of music through one processor while counting heap allocations, and expects
// none. One parameter is moved between most blocks, so the changes themselves are counted along
// with process(). The sounds, the rig and its initialization come before the counting scope, and
// the assertions come after it, so their own allocations don't show. The last checks prove that
// the run did real work.
TEST(ProcessorRealtime, process_allocates_nothing_from_the_first_block) {
    ProcessorRig rig;
    rig.params->editor_size()->set_open(true);
    ASSERT_TRUE(rig.initialize());
    const double peak = 2.0;
    // The loop reads 90 * 512 = 46080 samples per channel, which fits in the 48000 made here; more
    // blocks need longer sounds.
    Channels audio{to_float(sorn::test::music_mix(48000, 48000, 7, peak)),
                   to_float(sorn::test::music_mix(48000, 48000, 8, peak))};
    float* pointers[2] = {nullptr, nullptr};
    ParameterSet& p = *rig.params;

    std::size_t allocations = 0;
    {
        sorn::test::AllocationScope scope;
        std::size_t start = 0;
        for (int block = 0; block < 90; ++block) {
            // Between blocks, as a host's automation would.
            switch (block % 9) {
                case 1: p.threshold.set_plain(-6.0f - static_cast<float>(block % 4)); break;
                case 2: p.mode.set_index(static_cast<std::uint32_t>(block / 9 % 2)); break;
                case 3: p.detector.set_index(static_cast<std::uint32_t>(block / 9 % 2)); break;
                case 4: p.topology.set_index(static_cast<std::uint32_t>(block / 9 % 3)); break;
                case 5: p.env_on.set_value(block / 9 % 2 == 0); break;
                case 6: p.bypass.set_value(!p.bypass.value()); break;
                case 7: p.drive.set_plain(static_cast<float>(block % 13)); break;
                case 8: p.listen.set_index(static_cast<std::uint32_t>(block % 2)); break;
                default: break;
            }
            if (block == 45) {
                rig.processor.reset();
            }
            pointers[0] = audio[0].data() + start;
            pointers[1] = audio[1].data() + start;
            framework::AudioBuffer buffer{pointers, 2, 512};
            rig.processor.process(buffer);
            start += 512;
        }
        // The count is taken out before the scope closes, because gtest may allocate when it
        // compares and prints.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Without this, a processor that ignored the parameter changes would pass the allocation check
    // too.
    EXPECT_GT(rig.processor.settings_updates(), 10u);
    FrameHistory history;
    rig.processor.exchange()->drain_into(history);
    EXPECT_EQ(history.size(), 90u * 512u / 192u);
}

}  // namespace
}  // namespace sorn::plugin::test
