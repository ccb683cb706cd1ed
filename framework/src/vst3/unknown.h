#pragma once
// What every VST3 object of ours needs of FUnknown: an atomic reference count
// and interface-id comparison. Lock-free; any thread.

#include <atomic>
#include <cstdint>

#include "pluginterfaces/base/funknown.h"

namespace sorn::framework::vst3 {

class RefCount {
public:
    Steinberg::uint32 add() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the count left; the caller deletes the object at zero.
    Steinberg::uint32 remove() noexcept {
        return count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }

private:
    std::atomic<Steinberg::uint32> count_{1};
};

// Answers `iid` with `candidate` when they match: adds a reference and stores
// the pointer, as queryInterface must.
template <class Interface, class Object>
bool answer(const Steinberg::TUID iid, const Steinberg::FUID& interface_iid, Object* object,
            void** out) noexcept {
    if (!Steinberg::FUnknownPrivate::iidEqual(iid, interface_iid.toTUID())) {
        return false;
    }
    Interface* candidate = object;
    candidate->addRef();
    *out = candidate;
    return true;
}

}  // namespace sorn::framework::vst3
