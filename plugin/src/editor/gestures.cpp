/*
 * Turns a single user action, such as a click or a typed value, into one complete host edit. Each
 * function here ends in gesture or typed_gesture, which put one write between begin_edit and
 * end_edit, so none of them leaves an edit open. The toggles choose their target from the
 * unmodulated value.
 */
#include "sorn/editor/gestures.h"

#include <algorithm>

#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

void gesture(framework::ParamSetter& setter, const framework::Param& param, float normalized) {
    setter.begin_edit(param);
    setter.set_normalized(param, normalized);
    setter.end_edit(param);
}

void typed_gesture(framework::ParamSetter& setter, const framework::Param& param, float plain) {
    setter.begin_edit(param);
    setter.set_plain(param, plain);
    setter.end_edit(param);
}

void set_choice_gesture(framework::ParamSetter& setter, const framework::ChoiceParam& param,
                        std::uint32_t index) {
    // The highest index, not the number of choices: with last = 2, index 1 becomes 0.5 and index 7
    // is clamped to 1.0. A lone choice gives last = 0, hence the guard against dividing by zero.
    const std::uint32_t last = param.step_count();
    const std::uint32_t i = std::min(index, last);
    gesture(setter, param, last == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(last));
}

void toggle_bool_gesture(framework::ParamSetter& setter, const framework::BoolParam& param) {
    gesture(setter, param, param.unmodulated_value() ? 0.0f : 1.0f);
}

void toggle_mode_gesture(framework::ParamSetter& setter, const plugin::ParameterSet& params) {
    const bool residual = plugin::choice_from_index<dsp::Mode>(params.mode.unmodulated_index()) ==
                          dsp::Mode::Residual;
    set_choice_gesture(
        setter, params.mode,
        static_cast<std::uint32_t>(residual ? dsp::Mode::Saturator : dsp::Mode::Residual));
}

}  // namespace sorn::editor
