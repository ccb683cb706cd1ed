/*
 * Turns editor gestures into calls on the host's handler. Each gesture looks up the parameter's id
 * in the core, borrows a counted handler through acquire, calls it with the mutex free and
 * releases it. The two setters write the parameter first, so the value is stored even while no
 * handler is set.
 */
#include "handler_setter.h"

namespace sorn::framework::vst3 {

using namespace Steinberg;

HandlerSetter::~HandlerSetter() {
    set_handler(nullptr);
}

void HandlerSetter::set_handler(Vst::IComponentHandler* handler) {
    // The new reference is taken before the old one is dropped, so setting the same handler again
    // cannot bring its count to zero.
    if (handler != nullptr) {
        handler->addRef();
    }
    Vst::IComponentHandler* old = nullptr;
    {
        const std::lock_guard lock(mutex_);
        old = handler_;
        handler_ = handler;
    }
    // Released after the lock ends: release may run host code, and the mutex is not recursive.
    if (old != nullptr) {
        old->release();
    }
}

Vst::IComponentHandler* HandlerSetter::acquire() {
    const std::lock_guard lock(mutex_);
    // Counted under the lock; otherwise set_handler could release the handler between the read and
    // the addRef.
    if (handler_ != nullptr) {
        handler_->addRef();
    }
    return handler_;
}

void HandlerSetter::begin_edit(const Param& param) {
    const auto id = core_.param_id_of(param);
    if (!id) {
        return;
    }
    if (Vst::IComponentHandler* handler = acquire()) {
        handler->beginEdit(*id);
        handler->release();
    }
}

void HandlerSetter::set_normalized(const Param& param, float normalized) {
    const auto id = core_.param_id_of(param);
    Param* own = id ? core_.find_param(*id) : nullptr;
    if (own == nullptr) {
        return;
    }
    own->set_normalized(normalized);
    if (Vst::IComponentHandler* handler = acquire()) {
        // The value as stored: clamped, and a NaN left out.
        handler->performEdit(*id, static_cast<double>(own->unmodulated_normalized()));
        handler->release();
    }
}

void HandlerSetter::set_plain(const Param& param, float plain) {
    const auto id = core_.param_id_of(param);
    Param* own = id ? core_.find_param(*id) : nullptr;
    // When set_plain returns false, the host is told nothing.
    if (own == nullptr || !own->set_plain(plain)) {
        return;
    }
    if (Vst::IComponentHandler* handler = acquire()) {
        // In double: the value the host sends back names the stored plain value.
        handler->performEdit(*id, own->plain_to_host_normalized(own->unmodulated_plain()));
        handler->release();
    }
}

void HandlerSetter::end_edit(const Param& param) {
    const auto id = core_.param_id_of(param);
    if (!id) {
        return;
    }
    if (Vst::IComponentHandler* handler = acquire()) {
        handler->endEdit(*id);
        handler->release();
    }
}

}  // namespace sorn::framework::vst3
