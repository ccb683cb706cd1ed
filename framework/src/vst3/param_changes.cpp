/*
 * Turns the host's per-parameter point queues for one block into parameter writes in time order.
 * begin records the usable queues, each with a read index; apply_until writes values and moves
 * those indexes on, while next_after only peeks at them to find where to cut next. The queue
 * pointers are held without a reference, so the cursor serves just the block it was begun with.
 */
#include "param_changes.h"

#include <limits>

namespace sorn::framework::vst3 {

using namespace Steinberg;

namespace {

void set_from_host(Param& param, Vst::ParamValue value) noexcept {
    param.set_normalized_from_host(value);
}

}  // namespace

void ChangeCursor::begin(Vst::IParameterChanges* changes, const InstanceCore& core,
                         std::int32_t frames) noexcept {
    used_ = 0;
    frames_ = frames;
    if (changes == nullptr) {
        return;
    }
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        Vst::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) {
            continue;
        }
        Param* param = core.find_param(queue->getParameterId());
        const int32 points = queue->getPointCount();
        if (param == nullptr || points <= 0) {
            continue;
        }
        if (used_ < kCapacity) {
            queues_[used_++] = Queue{queue, param, points, 0};
            continue;
        }
        int32 offset = 0;
        Vst::ParamValue value = 0.0;
        if (queue->getPoint(points - 1, offset, value) == kResultOk) {
            set_from_host(*param, value);
        }
    }
}

void ChangeCursor::apply(Queue& q, std::int32_t until) noexcept {
    while (q.next < q.count) {
        int32 offset = 0;
        Vst::ParamValue value = 0.0;
        if (q.queue->getPoint(q.next, offset, value) != kResultOk) {
            q.next = q.count;  // a queue that fails once is not asked again
            return;
        }
        // The index is not advanced, so this point stays pending for a later call. Stopping here
        // relies on the points of a queue coming in ascending offset order.
        if (offset > until) {
            return;
        }
        set_from_host(*q.param, value);
        ++q.next;
    }
}

void ChangeCursor::apply_until(std::int32_t position) noexcept {
    for (std::size_t i = 0; i < used_; ++i) {
        apply(queues_[i], position);
    }
}

void ChangeCursor::apply_rest() noexcept {
    apply_until(std::numeric_limits<std::int32_t>::max());
}

// Looks at just the first unapplied point of each queue, so apply_until(position) has to run
// first. With points at 0 and 64 in a 256-sample block, apply_until(0) followed by next_after(0)
// gives 64.
std::int32_t ChangeCursor::next_after(std::int32_t position) const noexcept {
    std::int32_t next = frames_;
    for (std::size_t i = 0; i < used_; ++i) {
        const Queue& q = queues_[i];
        if (q.next >= q.count) {
            continue;
        }
        int32 offset = 0;
        Vst::ParamValue value = 0.0;
        if (q.queue->getPoint(q.next, offset, value) == kResultOk && offset > position &&
            offset < next) {
            next = offset;
        }
    }
    return next;
}

}  // namespace sorn::framework::vst3
