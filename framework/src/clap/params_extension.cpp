// "clap.params": the parameter table, values and texts in CLAP's value space.
#include <cmath>
#include <string>

#include "clap_plugin.h"
#include "param_values.h"
#include "text_field.h"

namespace sorn::framework::clap {

namespace {

std::uint32_t count(const clap_plugin_t* plugin) {
    return static_cast<std::uint32_t>(ClapPlugin::from(plugin).core().param_count());
}

// The index is a position in the table, while the id is what the other calls and the events use to
// name the parameter.
bool get_info(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info) {
    InstanceCore& core = ClapPlugin::from(plugin).core();
    if (info == nullptr || index >= core.param_count()) {
        return false;
    }
    const ParamEntry& entry = core.param_entry(index);
    const Param& param = *entry.param;
    *info = clap_param_info_t{};
    info->id = core.param_id(index);
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    // A stepped parameter takes whole numbers only, which agrees with the rounding in
    // to_clap_value.
    if (param.step_count() != 0) {
        info->flags |= CLAP_PARAM_IS_STEPPED;
    }
    if (param.flags().bypass) {
        info->flags |= CLAP_PARAM_IS_BYPASS;
    }
    // No pointer is handed out, because handle_events looks each parameter up by its id.
    info->cookie = nullptr;
    copy_text(param.name(), info->name);
    copy_text(entry.group, info->module);
    info->min_value = 0.0;
    info->max_value = clap_max_value(param);
    // With 4 steps a normalized default of 0.5 is reported as 2, within the range 0 to 4 given
    // above.
    info->default_value = to_clap_value(param, param.default_normalized());
    return true;
}

// Reports the base value without modulation, since CLAP keeps modulation amounts apart from the
// parameter's value.
bool get_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    const Param* param = ClapPlugin::from(plugin).core().find_param(id);
    if (param == nullptr || out == nullptr) {
        return false;
    }
    *out = to_clap_value(*param, param->unmodulated_normalized());
    return true;
}

// A NaN or an infinity is refused before it reaches the parameter. A text too long for the buffer
// is cut and still counts as success.
bool value_to_text(const clap_plugin_t* plugin, clap_id id, double value, char* buffer,
                   std::uint32_t capacity) {
    const Param* param = ClapPlugin::from(plugin).core().find_param(id);
    if (param == nullptr || buffer == nullptr || capacity == 0 || !std::isfinite(value)) {
        return false;
    }
    // The host's value is a step number for a discrete parameter: with 8 steps, 2 becomes 0.25
    // before it is formatted.
    const auto normalized = static_cast<float>(from_clap_value(*param, value));
    copy_text(param->normalized_to_text(normalized, true), buffer, capacity);
    return true;
}

bool text_to_value(const clap_plugin_t* plugin, clap_id id, const char* text, double* out) {
    const Param* param = ClapPlugin::from(plugin).core().find_param(id);
    if (param == nullptr || text == nullptr || out == nullptr) {
        return false;
    }
    // The plain value the text names, in the host's double precision, so that
    // the value the host then sets stores exactly that.
    const auto plain = param->text_to_plain(text);
    if (!plain) {
        return false;
    }
    *out = to_clap_value(*param, param->plain_to_host_normalized(*plain));
    return true;
}

// Lets the host exchange parameter events without processing a block, by the same path and in the
// same order, input before output.
void flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
           const clap_output_events_t* out) {
    ClapPlugin::from(plugin).handle_events(in, out);
}

// The entries are matched by position, so they must keep the member order of clap_plugin_params_t.
constexpr clap_plugin_params_t kTable{&count,         &get_info,      &get_value,
                                      &value_to_text, &text_to_value, &flush};

}  // namespace

// One constant table serves all instances; its functions find theirs through the plugin pointer.
const clap_plugin_params_t* params_extension() noexcept {
    return &kTable;
}

}  // namespace sorn::framework::clap
