/*
 * Fills a host's parameter row from the instance core, taking the id from the core and the rest
 * from the Param at the same index.
 */
#include "param_info.h"

#include "pluginterfaces/vst/ivstunits.h"
#include "strings.h"

namespace sorn::framework::vst3 {

using Steinberg::Vst::ParameterInfo;

void fill_parameter_info(const InstanceCore& core, std::size_t index,
                         ParameterInfo& info) noexcept {
    const Param& param = *core.param_entry(index).param;
    // Clears the row first, so a field not set below reads as zero, not as leftover memory.
    info = ParameterInfo{};
    info.id = core.param_id(index);
    // The capacity is deduced from the array field, so a long name is cut to fit.
    copy_utf16(info.title, param.name());
    copy_utf16(info.shortTitle, param.name());
    copy_utf16(info.units, param.unit());
    info.stepCount = static_cast<Steinberg::int32>(param.step_count());
    info.defaultNormalizedValue = static_cast<double>(param.default_normalized());
    // One flat list: every parameter belongs to the root unit.
    info.unitId = Steinberg::Vst::kRootUnitId;
    const ParamFlags flags = param.flags();
    info.flags = (flags.automatable ? ParameterInfo::kCanAutomate : 0) |
                 (flags.bypass ? ParameterInfo::kIsBypass : 0);
}

}  // namespace sorn::framework::vst3
