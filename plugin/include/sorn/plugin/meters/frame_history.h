#pragma once
// The editor's last 1500 meter frames (about six seconds at 4 ms each), oldest
// first. Room for all of them is taken at construction, so appending never
// allocates; at capacity, appending drops the oldest frame. GUI thread only.

#include <cstddef>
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
    void clear() noexcept;

private:
    std::vector<MeterFrame> frames_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

}  // namespace sorn::plugin
