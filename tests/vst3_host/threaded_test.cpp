// The host's audio thread processes while its main thread scans, sets and
// saves parameters, as hosts and validators do.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "plugin_host.h"
#include "signals.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A long run of 400 blocks overlaps the main thread's loop of controller calls and state saves.
// What is checked is that the output stays finite and that saving keeps succeeding; the exact
// samples are not, since the parameters move at unpredictable moments.
TEST(Vst3Threaded, processing_while_the_main_thread_works) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    plugin.start(44100.0, 512);
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::size_t at = 0;
        for (int block = 0; block < 400; ++block) {
            ParameterChanges changes;
            // One automation point per block. As block stays below 400 the offset equals the block
            // number, so it walks through the block: block 37 puts 0.7 at sample 37.
            changes.add(pid("threshold"), block % 512, (block % 10) / 10.0);
            Planar audio_block = sine(2, 512, 2.0, 0.01, at);
            at += 512;
            plugin.process(audio_block, &changes);
            for (const auto& channel : audio_block) {
                for (float s : channel) {
                    // The flag only ever goes from true to false, so one bad sample in any block
                    // is remembered until the main thread reads it.
                    if (!std::isfinite(s)) finite = false;
                }
            }
        }
        done = true;
    });
    int rounds = 0;
    // The second condition guarantees ten rounds even if the audio thread finishes first.
    while (!done || rounds < 10) {
        for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            plugin.controller->getParameterInfo(i, info);
            const double v = plugin.controller->getParamNormalized(info.id);
            String128 text{};
            plugin.controller->getParamStringByValue(info.id, v, text);
            // Threshold is left to the audio thread's automation, and bypass is never switched.
            if (info.id != pid("threshold") && info.id != pid("bypass")) {
                // The step wraps inside 0 to 1: 0.9375 becomes 1.0625, then 0.0625.
                plugin.controller->setParamNormalized(info.id, std::fmod(v + 0.125, 1.0));
            }
        }
        MemoryStream stream;
        EXPECT_EQ(plugin.component->getState(&stream), kResultOk);
        ++rounds;
    }
    // Joining comes before the flag is judged and before the locals the thread captured by
    // reference go away.
    audio.join();
    EXPECT_TRUE(finite);
    // A state saved while processing loads back.
    Plugin other;
    EXPECT_EQ(other.load(plugin.save()), kResultOk);
}

// Two instances on two audio threads share nothing but the module.
TEST(Vst3Threaded, instances_on_their_own_threads) {
    // Each thread writes only its own element, and both are read after the joins, so no lock is
    // needed.
    Planar results[2];
    auto run = [&results](int k) {
        Plugin plugin;
        plugin.start(96000.0, 256);
        Planar out(2);
        for (int block = 0; block < 100; ++block) {
            Planar audio = sine(2, 256, 3.0, 0.002, static_cast<std::size_t>(block) * 256);
            plugin.process(audio);
            for (int c = 0; c < 2; ++c) {
                out[c].insert(out[c].end(), audio[c].begin(), audio[c].end());
            }
        }
        results[k] = std::move(out);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    // Exact equality, with no tolerance: 100 blocks of 256 give 25600 samples per channel that
    // must match.
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace sorn::test::vst3
