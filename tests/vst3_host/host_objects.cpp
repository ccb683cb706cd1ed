/*
 * Moves bytes, automation points and edit gestures between the plug-in and memory the tests can
 * inspect. The plug-in reaches these objects through queryInterface(), which goes through one
 * shared helper that also counts the reference it hands out. Stream calls share one position, so a
 * seek decides where the next read or write lands. Parameter queues are made on first use of an id
 * and found again by it, while the handler just appends what it is told.
 */
#include "host_objects.h"

#include <algorithm>
#include <cstring>

namespace sorn::test::vst3 {

using namespace Steinberg;

namespace {

// Answers for one interface and for FUnknown, both with the same Interface pointer. A match adds a
// reference that the caller must release; a miss clears *obj, so no stale pointer is left behind.
// obj itself must not be null.
template <class Interface, class Object>
tresult answer(Object* object, const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, Interface::iid.toTUID()) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid.toTUID())) {
        object->addRef();
        *obj = static_cast<Interface*>(object);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

tresult PLUGIN_API MemoryStream::queryInterface(const TUID query_iid, void** obj) {
    return answer<IBStream>(this, query_iid, obj);
}

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 num_bytes, int32* num_read) {
    ++read_calls;
    if (fail_reads || num_bytes < 0) {
        return kResultFalse;
    }
    // Negative when a seek went past the end, which the clamp turns into zero. With 10 bytes,
    // position 7 and 8 asked for, 3 are available; a read_limit of 2 then cuts that to 2.
    const auto available = static_cast<std::int64_t>(bytes_.size()) - position_;
    std::int64_t n = std::clamp<std::int64_t>(available, 0, num_bytes);
    if (read_limit >= 0) {
        n = std::min<std::int64_t>(n, read_limit);
    }
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    }
    position_ += n;
    if (num_read != nullptr) {
        *num_read = static_cast<int32>(n);
    }
    // The end of the data is not an error: the result is kResultOk with a count of 0, so a reader
    // has to look at the count.
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 num_bytes, int32* num_written) {
    ++write_calls;
    if (fail_writes || num_bytes < 0) {
        if (num_written != nullptr) {
            *num_written = 0;
        }
        return kResultFalse;
    }
    // A write cut by write_limit still returns kResultOk; only num_written tells the caller that
    // bytes are left over.
    const int32 n = write_limit >= 0 ? std::min(num_bytes, write_limit) : num_bytes;
    const auto at = static_cast<std::size_t>(position_);
    // Grows only when the write ends past the data, so a write in the middle overwrites in place.
    // With 4 bytes held and position 6, writing 3 gives 9 bytes, and bytes 4 and 5 are zero.
    if (bytes_.size() < at + static_cast<std::size_t>(n)) {
        bytes_.resize(at + static_cast<std::size_t>(n));
    }
    std::memcpy(bytes_.data() + at, buffer, static_cast<std::size_t>(n));
    position_ += n;
    if (num_written != nullptr) {
        *num_written = n;
    }
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    if (fail_seeks) {
        return kResultFalse;
    }
    // A mode other than the two tested below counts from the start.
    int64 target = pos;
    if (mode == kIBSeekCur) {
        target = position_ + pos;
    } else if (mode == kIBSeekEnd) {
        target = static_cast<int64>(bytes_.size()) + pos;
    }
    // Only a target before the start is refused, and the position then stays put. One past the end
    // is accepted: a read there gives nothing and a write fills the gap.
    if (target < 0) {
        return kResultFalse;
    }
    position_ = target;
    if (result != nullptr) {
        *result = position_;
    }
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = position_;
    return kResultOk;
}

tresult PLUGIN_API ValueQueue::queryInterface(const TUID query_iid, void** obj) {
    return answer<Vst::IParamValueQueue>(this, query_iid, obj);
}

tresult PLUGIN_API ValueQueue::getPoint(int32 index, int32& offset, Vst::ParamValue& value) {
    if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) {
        return kInvalidArgument;
    }
    offset = points_[static_cast<std::size_t>(index)].first;
    value = points_[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

// Appends without sorting or merging, so points keep the order they were added in, and the index
// reported is that of the new last point.
tresult PLUGIN_API ValueQueue::addPoint(int32 offset, Vst::ParamValue value, int32& index) {
    index = static_cast<int32>(points_.size());
    points_.emplace_back(offset, value);
    return kResultOk;
}

// Keeps at most one queue per id. The reference stays valid while more queues are added, until
// clear().
ValueQueue& ParameterChanges::queue(Vst::ParamID id) {
    for (ValueQueue& q : queues_) {
        if (q.getParameterId() == id) {
            return q;
        }
    }
    return queues_.emplace_back(id);
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID query_iid, void** obj) {
    return answer<Vst::IParameterChanges>(this, query_iid, obj);
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || static_cast<std::size_t>(index) >= queues_.size()) {
        return nullptr;
    }
    return &queues_[static_cast<std::size_t>(index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id,
                                                                     int32& index) {
    // queue() gives no index, so it is recovered by comparing addresses; the loop ends because q
    // is an element of queues_. Holding ids 5 and 9, asking for 9 gives index 1, and asking for 7
    // appends it at index 2.
    ValueQueue& q = queue(id);
    index = 0;
    while (&queues_[static_cast<std::size_t>(index)] != &q) {
        ++index;
    }
    return &q;
}

tresult PLUGIN_API RecordingHandler::queryInterface(const TUID query_iid, void** obj) {
    return answer<Vst::IComponentHandler>(this, query_iid, obj);
}

tresult PLUGIN_API RecordingHandler::beginEdit(Vst::ParamID id) {
    gestures.push_back({'b', id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::performEdit(Vst::ParamID id, Vst::ParamValue value) {
    gestures.push_back({'p', id, value});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::endEdit(Vst::ParamID id) {
    gestures.push_back({'e', id, 0.0});
    return kResultOk;
}

tresult PLUGIN_API RecordingHandler::restartComponent(int32 flags) {
    restarts.push_back(flags);
    return kResultOk;
}

}  // namespace sorn::test::vst3
