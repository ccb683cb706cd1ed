#pragma once
// The editor's last 1500 meter frames (about six seconds at 4 ms each), oldest
// first. Room for all of them is taken at construction, so appending never
// allocates; at capacity, appending drops the oldest frame. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::plugin {

class FrameHistory {
public:
    static constexpr std::size_t kCapacity = 1500;

    FrameHistory();

    void push_back(const MeterFrame& frame) noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    // i = 0 is the oldest frame; i < size().
    [[nodiscard]] const MeterFrame& operator[](std::size_t i) const noexcept;
    // The newest frame; the history must not be empty.
    [[nodiscard]] const MeterFrame& back() const noexcept { return (*this)[size_ - 1]; }
    // How many of the newest frames hold the same bits as the newest one
    // (0 when empty): a window of the last n frames looks the same after
    // another such frame while steady() >= n. Counted past the capacity.
    [[nodiscard]] std::size_t steady() const noexcept { return steady_; }
    // Frames appended since construction, dropped ones included.
    [[nodiscard]] std::uint64_t appended() const noexcept { return appended_; }
    void clear() noexcept;

private:
    std::vector<MeterFrame> frames_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    std::size_t steady_ = 0;
    std::uint64_t appended_ = 0;
};

}  // namespace sorn::plugin
