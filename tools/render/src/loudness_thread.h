#pragma once
// A LoudnessMeter and a true-peak meter on threads of their own, so that
// measuring a stream costs the render little more than a copy: add() hands
// each chunk over and returns, waiting only while every slot is still being
// measured. Each meter has its thread; they read the same slots.
//
// Threads: add() and result() from one thread, the owner's.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "loudness.h"
#include "sorn/tools/true_peak_meter.h"

namespace sorn::render {

class LoudnessThread {
public:
    // Chunks of at most `max_frames` frames. `integrated_only` as for
    // LoudnessMeter, and no true peak.
    LoudnessThread(std::size_t channels, int sample_rate, std::size_t max_frames,
                   bool integrated_only = false);
    // Stops the threads; what they had not measured is dropped.
    ~LoudnessThread();
    LoudnessThread(const LoudnessThread&) = delete;
    LoudnessThread& operator=(const LoudnessThread&) = delete;

    void add(const float* interleaved, std::size_t frames);
    // Waits for every chunk handed over; rethrows what the measurement threw.
    // Call once, after the last chunk.
    [[nodiscard]] Loudness result();

private:
    static constexpr std::size_t SLOTS = 4;
    struct Slot {
        std::vector<float> samples;
        std::size_t frames = 0;
    };
    // Consumer 0 measures the loudness, consumer 1 the true peak.
    void work(std::size_t consumer);
    void measure(std::size_t consumer, const Slot& slot);
    [[nodiscard]] bool all_consumed() const;
    [[nodiscard]] std::uint64_t least_consumed() const;

    std::size_t channels_;
    std::size_t consumers_;
    LoudnessMeter meter_;
    tools::TruePeakMeter peak_meter_;
    std::vector<std::vector<float>> planes_;  // the true-peak thread's
    Slot slots_[SLOTS];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t produced_ = 0;      // slots handed over so far
    std::uint64_t consumed_[2] = {};  // slots each consumer has measured
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace sorn::render
