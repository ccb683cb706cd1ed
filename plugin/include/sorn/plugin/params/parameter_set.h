#pragma once
// Sorn's twenty parameters, in the fixed order hosts list them, and the
// shared EditorSize record. The string ids key the saved state and give the
// hosts' numeric ids; they, the order and every choice's variant order never
// change.
//
// Construction allocates (names, text hooks); do it once per instance, off
// the audio thread. Every value read is a lock-free atomic load, safe on any
// thread; writes go through the framework (host automation, state loading and
// the editor's gestures).

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "sorn/framework/params/bool_param.h"
#include "sorn/framework/params/choice_param.h"
#include "sorn/framework/params/float_param.h"
#include "sorn/framework/params/param_index.h"
#include "sorn/framework/plugin/description.h"
#include "sorn/plugin/params/ab_slots.h"
#include "sorn/plugin/params/choices.h"
#include "sorn/plugin/params/current_preset.h"
#include "sorn/plugin/params/editor_size.h"

namespace sorn::plugin {

// The target of the parameter set's own log lines.
inline constexpr std::string_view kParamsLogTarget = "sorn::params";

class ParameterSet final : public framework::PluginParams {
public:
    static constexpr std::size_t kCount = 20;

    ParameterSet();
    ParameterSet(const ParameterSet&) = delete;
    ParameterSet& operator=(const ParameterSet&) = delete;

    // The twenty (string id, parameter, group) triples in table order, built
    // from the members below; every group is empty, so hosts see one flat list.
    [[nodiscard]] std::span<const framework::ParamEntry> entries() const override;
    // Beside its parameters Sorn persists only the A/B slots (ab_slots.h),
    // and only while B differs from A or is active, and the current preset
    // (current_preset.h), only when it is not "Default" at its defaults;
    // loading ignores every other key with one trace line each.
    [[nodiscard]] std::map<std::string, std::string> save_fields() const override;
    void load_fields(const std::map<std::string, std::string>& fields) override;
    // The current preset takes the loaded preset's name and values.
    void preset_loaded(const framework::Preset& preset) override;

    // The parameter with this string id, or nullptr.
    [[nodiscard]] framework::Param* find(std::string_view id) const noexcept;

    // Current (possibly modulated) choices, read as their types.
    [[nodiscard]] dsp::Mode mode_value() const noexcept;
    [[nodiscard]] dsp::Law law_value() const noexcept;
    [[nodiscard]] dsp::Detector detector_value() const noexcept;
    [[nodiscard]] dsp::Topology topology_value() const noexcept;
    [[nodiscard]] ListenSource listen_value() const noexcept;

    [[nodiscard]] const std::shared_ptr<EditorSize>& editor_size() const noexcept {
        return editor_size_;
    }

    [[nodiscard]] AbSlots& ab_slots() noexcept { return ab_slots_; }
    [[nodiscard]] const AbSlots& ab_slots() const noexcept { return ab_slots_; }
    [[nodiscard]] CurrentPreset& current_preset() noexcept { return current_preset_; }
    [[nodiscard]] const CurrentPreset& current_preset() const noexcept { return current_preset_; }

    framework::ChoiceParam mode;
    framework::FloatParam drive;
    framework::FloatParam threshold;
    framework::FloatParam buffer;
    framework::ChoiceParam law;
    framework::FloatParam asymmetry;
    framework::FloatParam output;
    framework::BoolParam out_follow;
    framework::BoolParam env_on;
    framework::ChoiceParam detector;
    framework::FloatParam attack;
    framework::FloatParam release;
    framework::FloatParam hold;
    framework::FloatParam periods;
    framework::ChoiceParam topology;
    framework::FloatParam cutoff1;
    framework::FloatParam cutoff2;
    framework::FloatParam step;
    framework::ChoiceParam listen;
    framework::BoolParam bypass;

private:
    std::array<framework::ParamEntry, kCount> entries_;
    framework::ParamIndex index_;
    std::shared_ptr<EditorSize> editor_size_;
    AbSlots ab_slots_;  // after the entries it reads
    CurrentPreset current_preset_;
};

}  // namespace sorn::plugin
