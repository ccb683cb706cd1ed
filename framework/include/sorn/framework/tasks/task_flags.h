#pragma once
// Requests from the audio thread (or any thread) for main-thread work, as up
// to 64 flags in one atomic word. Requesting a flag that is already pending
// merges with it, so the queue can never overflow however often the audio
// thread asks (e.g. once per parameter flush).
//
// request is a single lock-free atomic read-modify-write: safe on the audio
// thread, never allocates, locks or waits. take belongs to the thread that
// does the work (the main thread).

#include <atomic>
#include <cstdint>

namespace sorn::framework {

class TaskFlags {
public:
    using Mask = std::uint64_t;

    static constexpr Mask flag(unsigned index) noexcept { return Mask{1} << index; }

    // Returns true when none of `mask` was pending before: the caller should
    // then ask the host for a main-thread callback.
    bool request(Mask mask) noexcept {
        return (bits_.fetch_or(mask, std::memory_order_acq_rel) & mask) == 0;
    }

    // Clears and returns every pending flag. Work the requester published
    // before request() is visible after take().
    [[nodiscard]] Mask take() noexcept { return bits_.exchange(0, std::memory_order_acq_rel); }

    [[nodiscard]] Mask pending() const noexcept { return bits_.load(std::memory_order_acquire); }

private:
    std::atomic<Mask> bits_{0};
    static_assert(std::atomic<Mask>::is_always_lock_free);
};

}  // namespace sorn::framework
