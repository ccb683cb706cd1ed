#pragma once
// Editor gestures to a VST3 host: begin, perform and end edit through the
// host's IComponentHandler, so the host records them as automation. The
// value is stored in the parameter as well, since component and controller
// are one object. Gestures naming a parameter of another instance are
// dropped. GUI (main) thread only, like the handler itself.

#include <mutex>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/params/param.h"

namespace sorn::framework::vst3 {

class HandlerSetter final : public ParamSetter {
public:
    explicit HandlerSetter(InstanceCore& core) : core_(core) {}
    ~HandlerSetter() override;
    HandlerSetter(const HandlerSetter&) = delete;
    HandlerSetter& operator=(const HandlerSetter&) = delete;

    // Holds a reference to `handler` (null drops the current one).
    void set_handler(Steinberg::Vst::IComponentHandler* handler);

    void begin_edit(const Param& param) override;
    void set_normalized(const Param& param, float normalized) override;
    void set_plain(const Param& param, float plain) override;
    void end_edit(const Param& param) override;

private:
    // The handler, with a reference held, for the length of one call.
    Steinberg::Vst::IComponentHandler* acquire();

    InstanceCore& core_;
    std::mutex mutex_;  // the host may swap the handler while an editor runs
    Steinberg::Vst::IComponentHandler* handler_ = nullptr;
};

}  // namespace sorn::framework::vst3
