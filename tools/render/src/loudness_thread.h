#pragma once
// A LoudnessMeter and a true-peak meter on a thread of their own, so that
// measuring a stream costs the render little more than a copy: add() hands
// each chunk over and returns, waiting only while every slot is still being
// measured.
//
// Threads: add() and result() from one thread, the owner's.

#include <condition_variable>
#include <cstddef>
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
    LoudnessThread(std::size_t channels, int sample_rate, std::size_t max_frames, bool integrated_only = false);
    // Stops the thread; what it had not measured is dropped.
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
    void work();

    std::size_t channels_;
    bool true_peak_;
    LoudnessMeter meter_;
    tools::TruePeakMeter peak_meter_;
    std::vector<std::vector<float>> planes_;  // the worker's, for the true-peak meter
    Slot slots_[SLOTS];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t queued_ = 0;  // slots filled and not yet measured, from head_
    std::size_t head_ = 0;    // the next slot to measure
    bool closing_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace sorn::render
