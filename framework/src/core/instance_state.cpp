// Collecting and applying the saved state of one instance.
#include <cmath>
#include <variant>

#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/state/state_stream.h"

namespace sorn::framework {

namespace {

// Takes the value without modulation, so a passing modulation is not saved as the setting. The
// kind decides the stored type: a Choice at 1.9999 is rounded to the integer 2, and a Bool is true
// only above 0.5.
SavedValue saved_value(const Param& param) {
    const float plain = param.unmodulated_plain();
    switch (param.kind()) {
        case ParamKind::Bool: return plain > 0.5f;
        case ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case ParamKind::Float: break;
    }
    return plain;
}

// Sets the parameter when the saved kind fits it; false when skipped.
bool apply_value(Param& param, const SavedValue& value) {
    // The stored type must match the kind and is not converted: an integer saved for a Float is
    // skipped. Only a Choice accepts two types, index or name.
    switch (param.kind()) {
        case ParamKind::Float:
            if (const float* f = std::get_if<float>(&value)) {
                // NaN and infinity are turned away before set_plain sees them.
                return std::isfinite(*f) && param.set_plain(*f);
            }
            return false;
        case ParamKind::Bool:
            if (const bool* b = std::get_if<bool>(&value)) {
                return param.set_plain(*b ? 1.0f : 0.0f);
            }
            return false;
        case ParamKind::Choice:
            if (const std::int32_t* index = std::get_if<std::int32_t>(&value)) {
                return param.set_plain(static_cast<float>(*index));
            }
            // A variant named by text: our choices have no variant ids of
            // their own, so their names are what identifies them.
            if (const std::string* name = std::get_if<std::string>(&value)) {
                // A name the parameter does not know leaves it unchanged and counts as skipped.
                if (const auto normalized = param.text_to_normalized(*name)) {
                    param.set_normalized(*normalized);
                    return true;
                }
            }
            return false;
    }
    return false;
}

}  // namespace

SavedState InstanceCore::collect_state() const {
    SavedState state;
    state.version = std::string(description_.identity().version);
    for (const ParamEntry& entry : entries_) {
        // Keyed by the text id, which apply_state looks up again when loading.
        state.params.emplace(std::string(entry.id), saved_value(*entry.param));
    }
    state.fields = instance_->params().save_fields();
    return state;
}

std::string InstanceCore::state_json() const {
    return encode(collect_state());
}

void InstanceCore::apply_state(const SavedState& state, std::vector<std::string>* skipped) {
    for (const auto& [id, value] : state.params) {
        Param* param = find_param(std::string_view(id));
        if (param == nullptr || !apply_value(*param, value)) {
            if (skipped != nullptr) {
                skipped->push_back(id);
            }
        }
    }
    // A loaded state is heard as if the instance had been made with it:
    // no smoother ramps into it, including those of values it left out.
    if (const float rate = sample_rate(); rate > 0.0f) {
        for (const ParamEntry& entry : entries_) {
            entry.param->reset_smoother(rate);
        }
    }
    instance_->params().load_fields(state.fields);
    instance_->processor().state_loaded();
    if (state_listener_ != nullptr) {
        state_listener_->state_loaded();
    }
}

// Decoding comes first, so unreadable text changes nothing. Skipped parameters do not make the
// load fail.
bool InstanceCore::load_state_json(std::string_view json) {
    const auto state = decode(json);
    if (!state) {
        return false;
    }
    apply_state(*state);
    log_state_loaded(json.size());
    return true;
}

}  // namespace sorn::framework
