#include "sorn/plugin/meters/frame_ring.h"

namespace sorn::plugin {

static_assert(std::atomic<std::size_t>::is_always_lock_free);

FrameRing::FrameRing() : slots_(std::make_unique<MeterFrame[]>(kCapacity)) {}

FrameWriter::FrameWriter(std::shared_ptr<FrameRing> ring) noexcept : ring_(std::move(ring)) {}

bool FrameWriter::push(const MeterFrame& frame) noexcept {
    if (FrameRing::distance(cached_head_, tail_) == FrameRing::kCapacity) {
        // Pairs with the reader's release of head: the slot it frees has been
        // read before this thread overwrites it.
        cached_head_ = ring_->head_.load(std::memory_order_acquire);
        if (FrameRing::distance(cached_head_, tail_) == FrameRing::kCapacity) {
            return false;
        }
    }
    ring_->slots_[FrameRing::slot(tail_)] = frame;
    tail_ = FrameRing::next(tail_);
    ring_->tail_.store(tail_, std::memory_order_release);
    return true;
}

FrameReader::FrameReader(std::shared_ptr<FrameRing> ring) noexcept : ring_(std::move(ring)) {}

bool FrameReader::pop(MeterFrame& frame) noexcept {
    if (head_ == cached_tail_) {
        // Pairs with the writer's release of tail: the slot's contents are
        // visible once the new tail is.
        cached_tail_ = ring_->tail_.load(std::memory_order_acquire);
        if (head_ == cached_tail_) {
            return false;
        }
    }
    frame = ring_->slots_[FrameRing::slot(head_)];
    head_ = FrameRing::next(head_);
    ring_->head_.store(head_, std::memory_order_release);
    return true;
}

std::pair<FrameWriter, FrameReader> make_frame_ring() {
    auto ring = std::make_shared<FrameRing>();
    return {FrameWriter(ring), FrameReader(ring)};
}

}  // namespace sorn::plugin
