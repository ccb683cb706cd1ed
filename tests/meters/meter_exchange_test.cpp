// The road of meter frames from the audio thread to the editor's history:
// the ring's index arithmetic, dropping when full, the try-locked drain and
// the history's cap.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/meters/meter_producer.h"

namespace sorn::plugin {
namespace {

constexpr std::size_t N = FrameRing::kCapacity;

// Two fields get different values from the same number, so a mixed-up frame fails the comparison;
// the rest keep their defaults.
MeterFrame numbered(std::size_t n) {
    MeterFrame f;
    f.input_min = static_cast<float>(n);
    f.output_gain = static_cast<float>(n) + 0.5f;
    return f;
}

TEST(FrameRing, index_arithmetic_wraps_over_twice_the_capacity) {
    EXPECT_EQ(N, 4096u);
    // Each pair is an index and its slot. Indices run to 2N - 1, so an empty ring (distance 0) and
    // a full one (distance N) stay distinct without giving up a slot.
    const std::array<std::array<std::size_t, 2>, 4> slots{
        {{0, 0}, {N - 1, N - 1}, {N, 0}, {2 * N - 1, N - 1}}};
    for (const auto& [i, s] : slots) {
        EXPECT_EQ(FrameRing::slot(i), s) << i;
    }
    EXPECT_EQ(FrameRing::next(0), 1u);
    EXPECT_EQ(FrameRing::next(N - 1), N);
    EXPECT_EQ(FrameRing::next(2 * N - 1), 0u);
    EXPECT_EQ(FrameRing::distance(5, 5), 0u);
    EXPECT_EQ(FrameRing::distance(0, N), N);
    // From 4106 up to the wrap at 8192 is 4086 steps, and 10 more make 4096.
    EXPECT_EQ(FrameRing::distance(N + 10, 10), N);  // full across the wrap
    EXPECT_EQ(FrameRing::distance(2 * N - 1, 0), 1u);
}

TEST(FrameRing, a_full_ring_drops_new_frames_and_keeps_the_first_in_order) {
    auto [writer, reader] = make_frame_ring();
    for (std::size_t i = 0; i < N; ++i) {
        ASSERT_TRUE(writer.push(numbered(i))) << i;
    }
    // The refused frame is number N; the loop below then shows that it overwrote nothing.
    EXPECT_FALSE(writer.push(numbered(N)));
    MeterFrame f;
    for (std::size_t i = 0; i < N; ++i) {
        ASSERT_TRUE(reader.pop(f));
        ASSERT_EQ(f, numbered(i)) << i;
    }
    EXPECT_FALSE(reader.pop(f));
}

TEST(FrameRing, popping_an_empty_ring_changes_nothing) {
    auto [writer, reader] = make_frame_ring();
    MeterFrame f = numbered(7);
    EXPECT_FALSE(reader.pop(f));
    EXPECT_FALSE(reader.pop(f));
    // A failed pop must leave the caller's frame as it was.
    EXPECT_EQ(f, numbered(7));
    // The indices did not move: a full ring's worth still fits.
    for (std::size_t i = 0; i < N; ++i) {
        ASSERT_TRUE(writer.push(numbered(i)));
    }
    EXPECT_FALSE(writer.push(numbered(N)));
    ASSERT_TRUE(reader.pop(f));
    EXPECT_EQ(f, numbered(0));
}

TEST(FrameRing, keeps_order_across_many_wraps_of_the_indices) {
    auto [writer, reader] = make_frame_ring();
    std::size_t written = 0;
    std::size_t read = 0;
    MeterFrame f;
    // Uneven batches so that head and tail cross the 2N wrap at many offsets.
    while (read < 5 * N + 123) {
        // Each round pushes up to 1000 and pops 777, so the ring gains 223 frames and first fills
        // in round 15. From then on pushes stop short; written grows only on success, so the
        // expected numbers have no gaps.
        for (std::size_t k = 0; k < 1000 && writer.push(numbered(written)); ++k) {
            ++written;
        }
        for (std::size_t k = 0; k < 777 && reader.pop(f); ++k) {
            ASSERT_EQ(f, numbered(read));
            ++read;
        }
    }
}

TEST(MeterExchange, a_held_reader_makes_the_drain_skip_and_the_frames_wait) {
    auto [writer, reader] = make_frame_ring();
    MeterExchange exchange(std::move(reader));
    EXPECT_EQ(exchange.sample_rate(), 48000.0f);
    FrameHistory history;
    for (std::size_t i = 0; i < 3; ++i) {
        writer.push(numbered(i));
    }
    {
        auto held = exchange.try_lock_reader();
        ASSERT_TRUE(held);
        // A second attempt must give back an empty lock at once instead of waiting.
        EXPECT_FALSE(exchange.try_lock_reader());
        // False means the drain was skipped: the history stays empty and the three frames remain
        // in the ring for the next drain.
        EXPECT_FALSE(exchange.drain_into(history));
        EXPECT_TRUE(history.empty());
    }
    EXPECT_TRUE(exchange.drain_into(history));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0], numbered(0));
    EXPECT_EQ(history.back(), numbered(2));
    // True reports that the reader was free, not that any frames moved.
    EXPECT_TRUE(exchange.drain_into(history));  // nothing new
    EXPECT_EQ(history.size(), 3u);
}

TEST(FrameHistory, holds_the_newest_1500_frames_oldest_first) {
    auto [writer, reader] = make_frame_ring();
    MeterExchange exchange(std::move(reader));
    FrameHistory history;
    for (std::size_t i = 0; i < 1500; ++i) {
        writer.push(numbered(i));
    }
    exchange.drain_into(history);
    ASSERT_EQ(history.size(), 1500u);
    // Three more frames push out numbers 0 to 2, so position i then holds frame i + 3 and the last
    // is 1502.
    for (std::size_t i = 1500; i < 1503; ++i) {
        writer.push(numbered(i));
    }
    exchange.drain_into(history);
    ASSERT_EQ(history.size(), 1500u);
    for (std::size_t i = 0; i < 1500; ++i) {
        ASSERT_EQ(history[i], numbered(i + 3)) << i;
    }
}

struct Readout {
    double gain, level, low, mid, high, stage_peak;
};

TEST(MeterProducer, decimates_to_4_ms_of_samples) {
    // 44100 * 0.004 = 176.4 gives 176. At 100 Hz the product is 0.4, and at 0 Hz nothing, yet a
    // frame must span at least one sample.
    const std::array<std::pair<double, std::size_t>, 5> cases{
        {{48000.0, 192}, {44100.0, 176}, {96000.0, 384}, {100.0, 1}, {0.0, 1}}};
    for (const auto& [fs, d] : cases) {
        EXPECT_EQ(MeterProducer::decimation_for(fs), d) << fs;
    }
}

TEST(MeterProducer, summarises_the_samples_and_ignores_nan) {
    auto [writer, reader] = make_frame_ring();
    MeterProducer producer(std::move(writer));
    producer.restart(1000.0);  // 4 samples per frame
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN in one channel must not cost the other its value: the 2.0 beside it is the maximum
    // expected below.
    const std::array<std::array<double, 2>, 4> driven{
        {{0.5, -0.25}, {nan, 2.0}, {-1.0, 0.0}, {0.1, 0.1}}};
    const std::array<std::array<double, 2>, 4> output{
        {{0.4, -0.2}, {0.9, nan}, {-0.9, 0.0}, {0.1, 0.1}}};
    // The third readout is all NaN and must leave the extremes gathered so far alone.
    const std::array<Readout, 4> readouts{{{1.0, 0.0, 0.0, 0.0, 0.0, 0.5},
                                           {0.5, 2.0, 0.1, 0.2, 0.3, 1.1},
                                           {nan, nan, nan, nan, nan, nan},
                                           {0.8, 1.0, 0.4, 0.1, 0.0, 0.2}}};
    for (std::size_t i = 0; i < 4; ++i) {
        producer.add(driven[i].data(), output[i].data(), 2, readouts[i],
                     0.5 + static_cast<double>(i));
        // The counter runs 1, 2, 3 and returns to 0 on the fourth sample, which completes the
        // frame.
        EXPECT_EQ(producer.counter(), (i + 1) % 4);
    }
    MeterFrame f;
    ASSERT_TRUE(reader.pop(f));
    // Worked from the tables: driven spans -1 to 2, the stage peak is 1.1, output spans -0.9 to
    // 0.9, the lowest gain is 0.5 and the highest level 2. The band values are maxima too, and 3.5
    // is the last call's 0.5 + 3.
    const MeterFrame want{-1.0f, 2.0f, 1.1f, -0.9f, 0.9f, 0.5f, 2.0f, 0.4f, 0.2f, 0.3f, 3.5f};
    EXPECT_EQ(f, want);
    EXPECT_FALSE(reader.pop(f));
    // The accumulator must be back at its defaults, or the next frame would inherit these peaks.
    EXPECT_EQ(producer.accumulating(), MeterFrame{});
}

}  // namespace
}  // namespace sorn::plugin
