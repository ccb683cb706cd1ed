#pragma once
// Sorn's identity as hosts see it, and the description every host format's
// wrapper is built from. The maker's web host is a build setting
// (SORN_WEB_HOST); the product page, the support page and the CLAP id follow
// from it.

#include <memory>
#include <string>
#include <string_view>

#include "sorn/framework/plugin/description.h"

namespace sorn::plugin {

class MeterExchange;
class ParameterSet;

// The running version: host identity, saved state, update check, editor.
inline constexpr std::string_view kVersionText = SORN_VERSION_TEXT;
inline constexpr std::string_view kWebHost = SORN_WEB_HOST;

// "https://{host}{path}".
[[nodiscard]] std::string web_page(std::string_view host, std::string_view path);
// The host's labels in reverse order, then "." and the product name:
// "tavaudio.example" and "sorn" give "example.tavaudio.sorn".
[[nodiscard]] std::string reverse_domain_id(std::string_view host, std::string_view product);

// Sorn's page on the maker's web host (set in plugin/identity.cmake): the
// hosts' product and manual links, the editor's logo and update pill.
[[nodiscard]] std::string_view product_page() noexcept;

// Builds an instance's editor from its parameters and the processor's meter
// exchange, once per instance.
using EditorMaker = std::unique_ptr<framework::Editor> (*)(
    const std::shared_ptr<ParameterSet>& params, const std::shared_ptr<MeterExchange>& meters);

// Sorn's description, whose instances get their editor from make_editor, or
// none when it is null (a headless tool). The module's description, with the
// editor, is sorn_description() in sorn/plugin/module/. Allocates.
[[nodiscard]] std::unique_ptr<framework::PluginDescription> make_sorn_description(
    EditorMaker make_editor);

}  // namespace sorn::plugin
