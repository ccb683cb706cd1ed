/*
 * Joins the meter ring's reading end to a lockable exchange and returns the writing end
 * separately.
 */
#include "sorn/plugin/meters/meter_exchange.h"

#include <utility>

namespace sorn::plugin {

MeterExchange::MeterExchange(FrameReader reader) noexcept : reader_(std::move(reader)) {}

std::pair<std::shared_ptr<MeterExchange>, FrameWriter> MeterExchange::create() {
    auto [writer, reader] = make_frame_ring();
    return {std::make_shared<MeterExchange>(std::move(reader)), std::move(writer)};
}

// False means the reader could not be locked and history is unchanged; an empty ring still returns
// true.
bool MeterExchange::drain_into(FrameHistory& history) {
    auto reader = try_lock_reader();
    if (!reader) {
        return false;
    }
    MeterFrame frame;
    while (reader.pop(frame)) {
        history.push_back(frame);
    }
    return true;
}

}  // namespace sorn::plugin
