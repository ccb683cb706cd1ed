#pragma once
// A fixed single-producer single-consumer ring of MeterFrame records, from the
// audio thread to the editor. Indices run over 0 .. 2N-1 so that a full ring
// (distance N) and an empty one (distance 0) differ; each shared index sits on
// its own cache line. The tail is published with release after the slot is
// written and the head with release after the slot is read; each side loads
// the other's index with acquire, and only when its cached copy says the ring
// looks full (writer) or empty (reader).
//
// make_frame_ring() allocates the slots once; push() and pop() never allocate,
// lock or wait. Exactly one thread may use the writer and one at a time the
// reader.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::plugin {

class FrameRing {
public:
    static constexpr std::size_t kCapacity = 4096;

    static constexpr std::size_t slot(std::size_t i) noexcept {
        return i < kCapacity ? i : i - kCapacity;
    }
    static constexpr std::size_t next(std::size_t i) noexcept {
        return i < 2 * kCapacity - 1 ? i + 1 : 0;
    }
    static constexpr std::size_t distance(std::size_t head, std::size_t tail) noexcept {
        return tail >= head ? tail - head : tail + 2 * kCapacity - head;
    }

    FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

private:
    friend class FrameWriter;
    friend class FrameReader;

    std::unique_ptr<MeterFrame[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    // The alignment also pads the object, so nothing after it shares this line.
    alignas(64) std::atomic<std::size_t> tail_{0};
};

// The audio thread's end.
class FrameWriter {
public:
    explicit FrameWriter(std::shared_ptr<FrameRing> ring) noexcept;
    // False when the ring is full: the frame is dropped, nothing waits.
    bool push(const MeterFrame& frame) noexcept;

private:
    std::shared_ptr<FrameRing> ring_;
    std::size_t tail_ = 0;
    std::size_t cached_head_ = 0;
};

// The editor's end; kept behind the MeterExchange's mutex.
class FrameReader {
public:
    explicit FrameReader(std::shared_ptr<FrameRing> ring) noexcept;
    // False when the ring is empty; then nothing changes.
    bool pop(MeterFrame& frame) noexcept;

private:
    std::shared_ptr<FrameRing> ring_;
    std::size_t head_ = 0;
    std::size_t cached_tail_ = 0;
};

// One ring and its two ends. Allocates the slots.
[[nodiscard]] std::pair<FrameWriter, FrameReader> make_frame_ring();

}  // namespace sorn::plugin
