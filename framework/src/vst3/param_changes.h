#pragma once
// Host automation of one block, walked in sample order. The processor reads
// its parameters once per (sub-)block, so the wrapper cuts the block at every
// point's sample offset and applies the points that are due before each
// piece: a change at offset k takes effect from sample k on.
//
// Audio thread: no allocation, no lock. Fixed capacity for the queues; a
// block with more queues than that gets the extra queues' last values at its
// start.

#include <array>
#include <cstdint>

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "sorn/framework/core/instance_core.h"

namespace sorn::framework::vst3 {

class ChangeCursor {
public:
    static constexpr std::size_t kCapacity = 128;

    // Starts a block of `frames` samples; `changes` may be null.
    void begin(Steinberg::Vst::IParameterChanges* changes, const InstanceCore& core,
               std::int32_t frames) noexcept;

    // Applies every point due at or before `position`.
    void apply_until(std::int32_t position) noexcept;
    // Applies every point left, whatever its offset.
    void apply_rest() noexcept;

    // The first offset after `position` at which a point falls due, or the
    // block's length when none does.
    [[nodiscard]] std::int32_t next_after(std::int32_t position) const noexcept;

private:
    struct Queue {
        Steinberg::Vst::IParamValueQueue* queue;
        Param* param;
        std::int32_t count;
        std::int32_t next;
    };
    void apply(Queue& queue, std::int32_t until) noexcept;

    std::array<Queue, kCapacity> queues_{};
    std::size_t used_ = 0;
    std::int32_t frames_ = 0;
};

}  // namespace sorn::framework::vst3
