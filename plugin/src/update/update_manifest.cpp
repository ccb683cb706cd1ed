/*
 * Accepts a JSON body only if it is an object whose "version" is a string that split_version can
 * parse, and returns that string trimmed.
 */
#include "sorn/plugin/update/update_manifest.h"

#include "sorn/plugin/update/version.h"

#include <nlohmann/json.hpp>

namespace sorn::plugin::update {

std::optional<UpdateManifest> parse_update_manifest(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto found = json.find("version");
    if (found == json.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (!split_version(text)) return std::nullopt;
    // The copy is needed because text points into json, which dies on return.
    return UpdateManifest{std::string(trim_whitespace(text))};
}

}  // namespace sorn::plugin::update
