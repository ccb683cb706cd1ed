#pragma once
// What the processor and the editor share, by reference counting: the reading
// end of the frame ring behind a mutex that the editor only ever tries, and
// the sample rate as a lone relaxed atomic (48000 until the first
// initialize). The audio thread never touches the mutex.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/meters/frame_ring.h"

namespace sorn::plugin {

class MeterExchange {
public:
    explicit MeterExchange(FrameReader reader) noexcept;

    // A new 4096-slot ring: its reading end inside a new exchange, and its
    // writing end for the one producer. Allocates.
    [[nodiscard]] static std::pair<std::shared_ptr<MeterExchange>, FrameWriter> create();

    // Processor, in initialize.
    void store_sample_rate(float sample_rate) noexcept {
        sample_rate_.store(sample_rate, std::memory_order_relaxed);
    }
    // Editor, any thread.
    [[nodiscard]] float sample_rate() const noexcept {
        return sample_rate_.load(std::memory_order_relaxed);
    }

    // The reading end while this object lives, if no other reader holds it;
    // never waits. Test with operator bool before popping.
    class ReaderLock {
    public:
        [[nodiscard]] explicit operator bool() const noexcept { return lock_.owns_lock(); }
        bool pop(MeterFrame& frame) noexcept { return reader_->pop(frame); }

    private:
        friend class MeterExchange;
        ReaderLock(std::mutex& mutex, FrameReader& reader) noexcept
            : lock_(mutex, std::try_to_lock), reader_(&reader) {}
        std::unique_lock<std::mutex> lock_;
        FrameReader* reader_;
    };
    [[nodiscard]] ReaderLock try_lock_reader() noexcept { return {reader_mutex_, reader_}; }

    // Editor, once per drawn frame: when the reader's lock is free, moves every
    // waiting frame into the history (dropping its oldest at capacity) and
    // returns true; when another reader holds it, returns false at once and
    // the frames wait in the ring. Allocates nothing.
    bool drain_into(FrameHistory& history);

private:
    std::mutex reader_mutex_;
    FrameReader reader_;
    std::atomic<float> sample_rate_{48000.0f};
};

}  // namespace sorn::plugin
