/*
 * Keeps the latest kCapacity meter frames in a ring, index 0 being the oldest, and counts in
 * steady_ how many frames at the end are identical.
 */
#include "sorn/plugin/meters/frame_history.h"

#include <array>
#include <bit>
#include <cstdint>

namespace sorn::plugin {

FrameHistory::FrameHistory() : frames_(kCapacity) {}

void FrameHistory::push_back(const MeterFrame& frame) noexcept {
    // Bits, not values: a NaN reading repeated draws the same as before.
    using Bits = std::array<std::uint32_t, sizeof(MeterFrame) / sizeof(std::uint32_t)>;
    const bool same = size_ > 0 && std::bit_cast<Bits>(back()) == std::bit_cast<Bits>(frame);
    steady_ = same ? steady_ + 1 : 1;
    ++appended_;
    // When full, the new frame overwrites the oldest and the next oldest becomes index 0.
    if (size_ == kCapacity) {
        frames_[first_] = frame;
        first_ = first_ + 1 == kCapacity ? 0 : first_ + 1;
        return;
    }
    const std::size_t at = first_ + size_;
    frames_[at < kCapacity ? at : at - kCapacity] = frame;
    ++size_;
}

// Expects i below size_; first_ is below kCapacity, so one subtraction is enough to wrap.
const MeterFrame& FrameHistory::operator[](std::size_t i) const noexcept {
    const std::size_t at = first_ + i;
    return frames_[at < kCapacity ? at : at - kCapacity];
}

// Leaves appended_ running, so that count spans clears.
void FrameHistory::clear() noexcept {
    first_ = 0;
    size_ = 0;
    steady_ = 0;
}

}  // namespace sorn::plugin
