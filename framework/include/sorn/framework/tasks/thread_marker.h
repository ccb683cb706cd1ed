#pragma once
// Remembers one thread (the host's main thread, seen on the first call that
// must come from it) so debug checks can tell whether a call comes from
// there. Lock-free; any thread may ask.

#include <atomic>
#include <thread>

namespace sorn::framework {

class ThreadMarker {
public:
    // Records the calling thread.
    void mark_current() noexcept {
        id_.store(std::this_thread::get_id(), std::memory_order_release);
    }

    [[nodiscard]] bool is_marked() const noexcept {
        return id_.load(std::memory_order_acquire) != std::thread::id{};
    }

    // True on the marked thread; true on every thread while none is marked,
    // so checks pass before the host has made its first main-thread call.
    [[nodiscard]] bool is_current() const noexcept {
        const std::thread::id id = id_.load(std::memory_order_acquire);
        return id == std::thread::id{} || id == std::this_thread::get_id();
    }

private:
    std::atomic<std::thread::id> id_{};
};

}  // namespace sorn::framework
