#pragma once
// Parameter changes as whole gestures (begin, set, end) within one call, so
// that hosts record each as one automation edit. GUI thread.

#include <cstdint>

namespace sorn::framework {
class BoolParam;
class ChoiceParam;
class Param;
class ParamSetter;
}  // namespace sorn::framework
namespace sorn::plugin {
class ParameterSet;
}

namespace sorn::editor {

void gesture(framework::ParamSetter& setter, const framework::Param& param, float normalized);

// A typed value: the plain value itself is stored, not its normalized form.
void typed_gesture(framework::ParamSetter& setter, const framework::Param& param, float plain);

// Selects the variant with this index; an index past the last selects the
// last variant.
void set_choice_gesture(framework::ParamSetter& setter, const framework::ChoiceParam& param,
                        std::uint32_t index);

// Switches the parameter to the opposite of its current value.
void toggle_bool_gesture(framework::ParamSetter& setter, const framework::BoolParam& param);

// "Mode" to "Residual" unless it is "Residual" already, then to "Saturator".
void toggle_mode_gesture(framework::ParamSetter& setter, const plugin::ParameterSet& params);

}  // namespace sorn::editor
