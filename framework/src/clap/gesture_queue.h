#pragma once
// Editor gestures on their way to the host as CLAP output events: a fixed
// single-producer single-consumer ring. The producer is the editor's thread;
// the consumer is whichever of process and flush is running (the host never
// runs them at once). Neither side allocates, locks or waits; a full ring
// drops the newest gesture, which only happens when the host has not
// processed or flushed for thousands of edits.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sorn/framework/clap/abi/core.h"

namespace sorn::framework::clap {

struct Gesture {
    std::uint16_t type;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _VALUE or _GESTURE_END
    clap_id param_id;
    double value;  // CLAP value, for CLAP_EVENT_PARAM_VALUE
};

class GestureQueue {
public:
    static constexpr std::size_t kCapacity = 1024;

    bool push(const Gesture& gesture) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) {
            return false;
        }
        slots_[tail % kCapacity] = gesture;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // The oldest gesture without removing it; false when empty.
    bool peek(Gesture& out) const noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return false;
        }
        out = slots_[head % kCapacity];
        return true;
    }

    void pop() noexcept {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    std::array<Gesture, kCapacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace sorn::framework::clap
