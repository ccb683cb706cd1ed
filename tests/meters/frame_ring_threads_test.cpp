// The ring between two real threads: a producer pushing at its own pace and
// consumers draining through the exchange's try-lock, as the audio thread and
// the editor do. Every frame must arrive exactly once, in order and whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "sorn/plugin/meters/meter_exchange.h"

namespace sorn::plugin {
namespace {

// Every field carries the sequence number, so a torn copy shows.
MeterFrame stamped(std::uint32_t n) {
    const float v = static_cast<float>(n);
    return {v, v, v, v, v, v, v, v, v, v, v};
}

bool whole(const MeterFrame& f) {
    const float v = f.input_min;
    return f == MeterFrame{v, v, v, v, v, v, v, v, v, v, v};
}

TEST(FrameRingThreads, every_frame_arrives_once_in_order_and_untorn) {
    constexpr std::uint32_t kTotal = 200'000;  // exact in a float
    auto [writer, reader] = make_frame_ring();
    MeterExchange exchange(std::move(reader));
    std::atomic<bool> producer_done{false};

    std::thread producer([&, w = std::move(writer)]() mutable {
        for (std::uint32_t n = 0; n < kTotal;) {
            // A real audio thread would drop the frame; here the producer
            // retries, so that the test can demand every frame.
            if (w.push(stamped(n))) {
                ++n;
            } else {
                std::this_thread::yield();
            }
        }
        producer_done.store(true, std::memory_order_release);
    });

    // Two editor-like readers contend for the one reading end.
    std::vector<std::vector<std::uint32_t>> seen(2);
    std::vector<int> torn(2, 0);
    auto consume = [&](std::size_t who) {
        auto& mine = seen[who];
        for (;;) {
            const bool finished = producer_done.load(std::memory_order_acquire);
            if (auto lock = exchange.try_lock_reader()) {
                MeterFrame f;
                while (lock.pop(f)) {
                    torn[who] += whole(f) ? 0 : 1;
                    mine.push_back(static_cast<std::uint32_t>(f.input_min));
                }
            }
            if (finished) {
                // One more pass after the producer ended picks up the rest.
                if (auto lock = exchange.try_lock_reader()) {
                    MeterFrame f;
                    while (lock.pop(f)) {
                        torn[who] += whole(f) ? 0 : 1;
                        mine.push_back(static_cast<std::uint32_t>(f.input_min));
                    }
                    return;
                }
            }
            std::this_thread::yield();
        }
    };
    std::thread a(consume, 0);
    std::thread b(consume, 1);
    producer.join();
    a.join();
    b.join();

    EXPECT_EQ(torn[0] + torn[1], 0);
    for (const auto& mine : seen) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    }
    std::vector<std::uint32_t> all = seen[0];
    all.insert(all.end(), seen[1].begin(), seen[1].end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), kTotal);
    for (std::uint32_t n = 0; n < kTotal; ++n) {
        ASSERT_EQ(all[n], n);
    }
}

}  // namespace
}  // namespace sorn::plugin
