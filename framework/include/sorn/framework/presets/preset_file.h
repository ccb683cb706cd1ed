#pragma once
// A preset: a saved state with a name, a one-line description and an author.
// Its file is the saved state's JSON (saved_state.h) with one more top-level
// member, which a state decoder ignores, so any preset file also loads as a
// state:
//   {"version":..,"params":{..},"fields":{..},
//    "preset":{"author":"..","description":"..","name":".."}}
//
// decode_preset accepts exactly what decode accepts, plus a "preset" object
// whose "name" is a non-empty string of at most kMaxPresetName bytes and whose
// "description" and "author", when present, are strings; anything else fails
// with a message naming what is wrong.
//
// Both allocate; main thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {

inline constexpr std::size_t kMaxPresetName = 128;

struct PresetInfo {
    std::string name;
    std::string description;
    std::string author;
};

struct Preset {
    PresetInfo info;
    SavedState state;
};

[[nodiscard]] std::string encode_preset(const Preset& preset);

// nullopt with *error set ("not a saved state", "no preset name", ...) when
// the text is not a preset.
[[nodiscard]] std::optional<Preset> decode_preset(std::string_view json, std::string* error);

}  // namespace sorn::framework
