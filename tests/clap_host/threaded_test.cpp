// The host's audio thread processing while its main thread lists, reads,
// saves and loads: what a session looks like under ThreadSanitizer.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "support/signals.h"

namespace sorn::test::clap_host {
namespace {

TEST(ClapThreads, main_thread_work_while_the_audio_thread_processes) {
    Host host;
    Instance sorn(host);
    ASSERT_TRUE(sorn.activate(48000, 1, 256));
    const auto saved = sorn.save();
    const auto loud = music_mix(256, 48000, 5, 2.0);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The lambda captures by reference, so sorn, loud and both atomics must outlive this thread.
    // start_processing and stop_processing are called inside it because CLAP reserves them for the
    // audio thread.
    std::thread audio([&] {
        sorn.plugin()->start_processing(sorn.plugin());
        InputEvents events;
        AudioBlock block(2, 256, true);
        // The loop ends only once stop is set and at least 200 blocks are done. If the main thread
        // finishes after 50 blocks, the other 150 still run, so the final count does not depend on
        // timing.
        for (int n = 0; !stop.load(std::memory_order_acquire) || n < 200; ++n) {
            for (auto& channel : block.input) {
                for (std::size_t i = 0; i < channel.size(); ++i)
                    channel[i] = static_cast<float>(loud[i]);
            }
            events.clear();
            events.value(numeric_id("threshold"), (n % 10) / 10.0);
            block.process(sorn, &events);
            blocks.fetch_add(1, std::memory_order_release);
        }
        sorn.plugin()->stop_processing(sorn.plugin());
    });

    for (int round = 0; round < 200; ++round) {
        for (std::uint32_t i = 0; i < sorn.param_count(); ++i) {
            const auto info = sorn.info(i);
            EXPECT_FALSE(sorn.text(info.id, sorn.value(info.id)).empty());
        }
        const auto state = sorn.save(23);
        EXPECT_GT(state.size(), 8u);
        // Even rounds load the state saved before the thread started, odd rounds the one just
        // saved.
        EXPECT_TRUE(sorn.load(round % 2 ? state : saved, 23));
        sorn.run_main_thread();
    }
    stop.store(true, std::memory_order_release);
    // The join comes before the final count is read and before sorn is destroyed.
    audio.join();
    EXPECT_GE(blocks.load(), 200);
}

}  // namespace
}  // namespace sorn::test::clap_host
