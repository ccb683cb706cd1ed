/*
 * Defines the plugin's parameters, with their ranges, defaults and text formats, and ties them to
 * the saved state. The members are gathered into one entry table, which the id lookup, the A/B
 * slots and the current preset all work from. On saving, the slots and the preset add their fields
 * to one map; on loading, the map passes through the slots and then the preset, each taking out
 * its own. The typed getters at the end turn choice indices into the enums of the signal code.
 */
#include "sorn/plugin/params/parameter_set.h"

#include <string_view>

#include "sorn/framework/log/logger.h"
#include "sorn/plugin/presets/factory_presets.h"

#include "sorn/plugin/params/text_formats.h"

namespace sorn::plugin {

namespace {

using framework::FloatParamOptions;
using framework::FloatRange;

// 2^-1.5 as the nearest 32-bit float: the skew of the time parameters.
constexpr float kTimeSkew = 0.35355338f;
// Matches the two decimals that decibels() shows, so neighbouring steps read as different numbers.
constexpr float kDbStep = 0.01f;

// Shared shape of the level parameters: a linear range, so equal travel gives equal decibels
// anywhere on the control.
FloatParamOptions decibels(std::string_view id, std::string_view name, float default_db, float lo,
                           float hi) {
    return FloatParamOptions(id, name, default_db, FloatRange::linear(lo, hi))
        .with_unit(" dB")
        .with_step(kDbStep)
        .with_value_to_text(fixed_decimals(2));
}

// Shared shape of the attack and release times. It sets no step, unlike decibels().
FloatParamOptions time_ms(std::string_view id, std::string_view name, float default_ms, float lo,
                          float hi) {
    return FloatParamOptions(id, name, default_ms, FloatRange::skewed(lo, hi, kTimeSkew))
        .with_unit(" ms")
        .with_value_to_text(format_time);
}

// Sets no unit, unlike the two helpers above, and leaves both directions of the text to its own
// functions: format_frequency writes it and parse_frequency reads what is typed. The hint must
// keep to forms that parser accepts.
FloatParamOptions frequency(std::string_view id, std::string_view name, float default_hz, float lo,
                            float hi) {
    return FloatParamOptions(id, name, default_hz, FloatRange::skewed(lo, hi, 0.25f))
        .with_value_to_text(format_frequency)
        .with_text_to_value(parse_frequency)
        .with_input_hint(
            "a frequency",
            "hertz (\"150\"), kilohertz (\"2 kHz\") or a note (\"A4\", \"A4, +1200 cents\")");
}

}  // namespace

// The ids are the keys under which saved values are found, and in_preset compares two of them, so
// changing one cuts it off from existing states and presets; the display names are free of that
// but select the editor's help texts. The entry table points at the members of this very object,
// and the lookup, the slots and the preset read the table while they are built. It must therefore
// be declared after the parameters and before those three.
ParameterSet::ParameterSet()
    : mode("mode", "Mode", kLimiterModeNames, 0),
      drive(decibels("drive", "Drive", 0.0f, 0.0f, 24.0f).with_smoothing_ms(20.0f)),
      threshold(decibels("threshold", "Threshold", -1.5f, -24.0f, 0.0f)),
      buffer(decibels("buffer", "Buffer", 1.0f, 0.1f, 6.0f)),
      law("law", "Law", kSaturationLawNames, 0),
      asymmetry(FloatParamOptions("asymmetry", "Asymmetry", 0.0f, FloatRange::linear(0.0f, 100.0f))
                    .with_unit(" %")
                    .with_step(1.0f)
                    .with_value_to_text(fixed_decimals(0))),
      output(decibels("output", "Output", -2.0f, -24.0f, 6.0f)),
      out_follow("out_follow", "Follow buffer", false),
      env_on("env_on", "Envelope", true),
      detector("detector", "Detector", kDetectorKindNames, 0),
      attack(time_ms("attack", "Attack", 3.0f, 0.1f, 50.0f)),
      release(time_ms("release", "Release", 150.0f, 10.0f, 2000.0f)),
      hold(FloatParamOptions("hold", "Hold", 30.0f, FloatRange::skewed(0.0f, 100.0f, kTimeSkew))
               .with_unit(" ms")
               .with_value_to_text(fixed_decimals(1))),
      periods(FloatParamOptions("periods", "Periods", 3.0f, FloatRange::skewed(0.5f, 30.0f, 0.5f))
                  .with_value_to_text(fixed_decimals(1))),
      topology("topology", "Topology", kResidualTopologyNames, 0),
      cutoff1(frequency("cutoff1", "Cutoff", 150.0f, 20.0f, 4000.0f)),
      cutoff2(frequency("cutoff2", "Cutoff 2", 600.0f, 40.0f, 12000.0f)),
      step(decibels("step", "Step", 3.0f, 0.5f, 9.0f)),
      listen("listen", "Listen", kListenSourceNames, 0),
      bypass("bypass", "Bypass", false, {.automatable = true, .bypass = true}),
      entries_(framework::entry_table<kCount>(
          mode, drive, threshold, buffer, law, asymmetry, output, out_follow, env_on, detector,
          attack, release, hold, periods, topology, cutoff1, cutoff2, step, listen, bypass)),
      index_(entries_),
      editor_size_(std::make_shared<EditorSize>()),
      ab_slots_(entries_),
      current_preset_(entries_, std::string(factory_presets().front().name)) {}

std::span<const framework::ParamEntry> ParameterSet::entries() const {
    return entries_;
}

// Either call may add nothing while its part is at its default, so an empty map is a normal
// result.
std::map<std::string, std::string> ParameterSet::save_fields() const {
    std::map<std::string, std::string> fields;
    ab_slots_.save(fields);
    current_preset_.save(fields);
    return fields;
}

// Call this once the parameter values are restored, since the A/B slots fill gaps from the live
// values. What neither reader takes is logged at trace level and otherwise ignored, so an
// unfamiliar field does not stop a load.
void ParameterSet::load_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [key, value] : current_preset_.load(ab_slots_.load(fields))) {
        (void)value;
        framework::log_trace(kParamsLogTarget,
                             "Unknown serialized field name: " + key +
                                 " (this may not be accurate when using nested param structs)");
    }
}

// Records the preset's name and values as the reference for modified(); it moves no parameter
// itself.
void ParameterSet::preset_loaded(const framework::Preset& preset) {
    current_preset_.set(preset.info.name, preset.state);
}

// Returns null for an unknown id. The pointer leads to a member of this set, which keeps
// ownership.
framework::Param* ParameterSet::find(std::string_view id) const noexcept {
    const auto index = index_.find(id);
    return index ? entries_[*index].param : nullptr;
}

// The names given to the parameter must stay in the order choice_from_index expects for the enum:
// index 0, the default here, is the first name in the list. The same holds for the four getters
// below.
dsp::Mode ParameterSet::mode_value() const noexcept {
    return choice_from_index<dsp::Mode>(mode.index());
}
dsp::Law ParameterSet::law_value() const noexcept {
    return choice_from_index<dsp::Law>(law.index());
}
dsp::Detector ParameterSet::detector_value() const noexcept {
    return choice_from_index<dsp::Detector>(detector.index());
}
dsp::Topology ParameterSet::topology_value() const noexcept {
    return choice_from_index<dsp::Topology>(topology.index());
}
ListenSource ParameterSet::listen_value() const noexcept {
    return choice_from_index<ListenSource>(listen.index());
}

}  // namespace sorn::plugin
