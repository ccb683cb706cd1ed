#pragma once
// The host's information row for one parameter: id, titles, units, step
// count, default, root unit and flags. Any thread; no allocation.

#include <cstddef>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "sorn/framework/core/instance_core.h"

namespace sorn::framework::vst3 {

// `index` < core.param_count().
void fill_parameter_info(const InstanceCore& core, std::size_t index,
                         Steinberg::Vst::ParameterInfo& info) noexcept;

}  // namespace sorn::framework::vst3
