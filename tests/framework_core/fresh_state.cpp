/*
 * Builds by hand the value that kFreshStateJson spells out as text, so a change to one needs the
 * same change in the other.
 */
#include "fresh_state.h"

#include <cstdint>
#include <utility>

namespace sorn::framework::test {

SavedState fresh_state() {
    SavedState state;
    state.version = "0.1.2";
    // The literal's type picks the saved kind: 0.0f becomes f32 and std::int32_t{0} becomes i32,
    // as the JSON has them.
    const std::pair<const char*, SavedValue> params[] = {
        {"mode", std::int32_t{0}},
        {"drive", 0.0f},
        {"threshold", -1.5f},
        {"buffer", 1.0f},
        {"law", std::int32_t{0}},
        {"asymmetry", 0.0f},
        {"output", -2.0f},
        {"out_follow", false},
        {"env_on", true},
        {"detector", std::int32_t{0}},
        {"attack", 3.0f},
        {"release", 150.0f},
        {"hold", 30.0f},
        {"periods", 3.0f},
        {"topology", std::int32_t{0}},
        {"cutoff1", 150.0f},
        {"cutoff2", 600.0f},
        {"step", 3.0f},
        {"listen", std::int32_t{0}},
        {"bypass", false},
    };
    for (const auto& [id, value] : params)
        state.params.emplace(id, value);
    return state;
}

}  // namespace sorn::framework::test
