#pragma once
// A linear ramp towards a parameter's current value, stepped once per sample
// by the audio thread. When the target changes, the ramp takes
// round(fs * time_ms / 1000) equal steps from the smoothed value to the new
// target and lands on it exactly; zero steps jump at once.
//
// Threads: next() belongs to the audio thread alone and never allocates,
// locks or waits. request_reset() may come from any thread: it publishes the
// sample rate and a generation count that next() sees at its following call,
// when the smoothed value jumps to the target without a ramp.

#include <atomic>
#include <cstdint>

namespace sorn::framework {

class LinearSmoother {
public:
    // time_ms of 0 means no smoothing: next() returns the target itself.
    explicit LinearSmoother(float time_ms, float initial) noexcept;

    void request_reset(float sample_rate) noexcept;

    // The smoothed value for the next sample, towards the value in `target`.
    // The cell is read after the reset request, so a value stored before a
    // request is the one a reset jumps to.
    [[nodiscard]] float next(const std::atomic<float>& target) noexcept;

    // True when the ramp has reached the target and next() would return it
    // unchanged. Audio thread only.
    [[nodiscard]] bool settled(const std::atomic<float>& target) const noexcept;

    [[nodiscard]] float time_ms() const noexcept { return time_ms_; }

private:
    void jump(float target) noexcept;

    float time_ms_;

    std::atomic<float> sample_rate_{0.0f};
    std::atomic<std::uint32_t> reset_generation_{0};

    // Audio thread only.
    std::uint32_t seen_generation_ = 0;
    float sample_rate_seen_ = 0.0f;
    float target_;
    double current_;
    double step_ = 0.0;
    std::uint32_t steps_left_ = 0;
};

}  // namespace sorn::framework
