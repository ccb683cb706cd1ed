/*
 * Turns a preset into JSON text and back: the state's own encoding with one more member, "preset",
 * for the name, description and author. Decoding runs the state's decoder first and looks at
 * "preset" only once that has succeeded. The caller gets a complete preset, or nullopt with the
 * reason in error if it passed a string for it.
 */
#include "sorn/framework/presets/preset_file.h"

#include <nlohmann/json.hpp>

namespace sorn::framework {

namespace {

void fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

}  // namespace

std::string encode_preset(const Preset& preset) {
    std::string out = encode(preset.state);
    nlohmann::ordered_json info;
    info["author"] = preset.info.author;
    info["description"] = preset.info.description;
    info["name"] = preset.info.name;
    // The state's closing brace makes room for one more member.
    out.pop_back();
    // The comma goes in unconditionally, so encode must return an object that has at least one
    // member and ends in its brace: {"a":1} becomes {"a":1,"preset":{...}}.
    out += ",\"preset\":";
    // With replace, invalid UTF-8 in the texts becomes U+FFFD; the default handler would throw.
    out += info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '}';
    return out;
}

std::optional<Preset> decode_preset(std::string_view json, std::string* error) {
    auto state = decode(json);
    if (!state) {
        fail(error, "not a saved state");
        return std::nullopt;
    }
    // decode has checked the syntax; this second read only looks at "preset".
    const auto document = nlohmann::json::parse(json, nullptr, false);
    const auto found = document.find("preset");
    if (found == document.end() || !found->is_object()) {
        fail(error, "no \"preset\" object");
        return std::nullopt;
    }
    // The state is moved out here, so it must not be read below.
    Preset preset{{}, std::move(*state)};
    // Returns whether decoding may go on: a missing optional member passes and leaves out
    // untouched, but a member of the wrong type fails even when optional.
    const auto text = [&](const char* key, std::string& out, bool required) {
        const auto member = found->find(key);
        if (member == found->end()) return !required;
        if (!member->is_string()) return false;
        out = member->get<std::string>();
        return true;
    };
    if (!text("name", preset.info.name, true) || preset.info.name.empty() ||
        preset.info.name.size() > kMaxPresetName) {
        fail(error,
             "no preset name (a string of 1 to " + std::to_string(kMaxPresetName) + " bytes)");
        return std::nullopt;
    }
    if (!text("description", preset.info.description, false) ||
        !text("author", preset.info.author, false)) {
        fail(error, "a preset's description and author are strings");
        return std::nullopt;
    }
    return preset;
}

}  // namespace sorn::framework
