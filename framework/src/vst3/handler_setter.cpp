#include "handler_setter.h"

namespace sorn::framework::vst3 {

using namespace Steinberg;

HandlerSetter::~HandlerSetter() { set_handler(nullptr); }

void HandlerSetter::set_handler(Vst::IComponentHandler* handler) {
    if (handler != nullptr) {
        handler->addRef();
    }
    Vst::IComponentHandler* old = nullptr;
    {
        const std::lock_guard lock(mutex_);
        old = handler_;
        handler_ = handler;
    }
    if (old != nullptr) {
        old->release();
    }
}

Vst::IComponentHandler* HandlerSetter::acquire() {
    const std::lock_guard lock(mutex_);
    if (handler_ != nullptr) {
        handler_->addRef();
    }
    return handler_;
}

void HandlerSetter::begin_edit(const Param& param) {
    if (Vst::IComponentHandler* handler = acquire()) {
        handler->beginEdit(table_.id_of(param));
        handler->release();
    }
}

void HandlerSetter::set_normalized(const Param& param, float normalized) {
    const Vst::ParamID id = table_.id_of(param);
    if (Param* own = table_.find(id)) {
        own->set_normalized(normalized);
    }
    if (Vst::IComponentHandler* handler = acquire()) {
        handler->performEdit(id, static_cast<double>(normalized));
        handler->release();
    }
}

void HandlerSetter::end_edit(const Param& param) {
    if (Vst::IComponentHandler* handler = acquire()) {
        handler->endEdit(table_.id_of(param));
        handler->release();
    }
}

}  // namespace sorn::framework::vst3
