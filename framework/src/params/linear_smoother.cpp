/*
 * Moves a value in a straight line towards a target read from an atomic cell, one step per next()
 * call. request_reset() just stores a rate and bumps a generation counter; next() sees the new
 * generation, takes the rate and jumps to the target. The ramp fields are plain members, so next()
 * and settled() belong on one thread, while request_reset() touches atomics alone.
 */
#include "sorn/framework/params/linear_smoother.h"

#include <cmath>

namespace sorn::framework {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

LinearSmoother::LinearSmoother(float time_ms, float initial) noexcept
    : time_ms_(time_ms), target_(initial), current_(static_cast<double>(initial)) {}

void LinearSmoother::request_reset(float sample_rate) noexcept {
    sample_rate_.store(sample_rate, std::memory_order_relaxed);
    // Release pairs with next()'s acquire: the rate is visible with the request.
    reset_generation_.fetch_add(1, std::memory_order_release);
}

void LinearSmoother::jump(float target) noexcept {
    target_ = target;
    current_ = static_cast<double>(target);
    step_ = 0.0;
    steps_left_ = 0;
}

float LinearSmoother::next(const std::atomic<float>& target_cell) noexcept {
    const std::uint32_t generation = reset_generation_.load(std::memory_order_acquire);
    const float target = target_cell.load(std::memory_order_relaxed);
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        sample_rate_seen_ = sample_rate_.load(std::memory_order_relaxed);
        jump(target);
        return target;
    }
    // A NaN target (never stored by the parameter kinds) must not restart the
    // ramp on every call.
    if (!(target == target_) && !(std::isnan(target) && std::isnan(target_))) {
        // At 48000 Hz, 10 ms is 480 steps. A target that changes during a ramp starts a
        // full-length ramp from the present value.
        const double steps = std::round(static_cast<double>(sample_rate_seen_) *
                                        static_cast<double>(time_ms_) / 1000.0);
        // Negated so that a NaN count also jumps instead of being converted to an integer.
        if (!(steps >= 1.0)) {
            jump(target);
            return target;
        }
        // Capped so that an absurd rate cannot overflow the counter.
        const double count = std::fmin(steps, 1e9);
        target_ = target;
        step_ = (static_cast<double>(target) - current_) / count;
        steps_left_ = static_cast<std::uint32_t>(count);
    }
    if (steps_left_ > 0) {
        --steps_left_;
        // The last step assigns the target itself, which drops the rounding error gathered by the
        // additions.
        current_ = steps_left_ == 0 ? static_cast<double>(target_) : current_ + step_;
    }
    return static_cast<float>(current_);
}

// A reset not yet picked up by next() counts as unsettled.
bool LinearSmoother::settled(const std::atomic<float>& target_cell) const noexcept {
    return steps_left_ == 0 && target_cell.load(std::memory_order_relaxed) == target_ &&
           reset_generation_.load(std::memory_order_relaxed) == seen_generation_;
}

}  // namespace sorn::framework
