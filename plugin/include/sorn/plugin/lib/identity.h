#pragma once
// Sorn's identity as hosts see it, and the description every host format's
// wrapper is built from. The maker's web host is a build setting
// (SORN_WEB_HOST); the product page, the support page and the CLAP id follow
// from it.

#include <string>
#include <string_view>

#include "sorn/framework/plugin/description.h"

namespace sorn::plugin {

// The running version: host identity, saved state, update check, editor.
inline constexpr std::string_view version_text = SORN_VERSION_TEXT;
inline constexpr std::string_view web_host = SORN_WEB_HOST;

// "https://{host}{path}".
[[nodiscard]] std::string web_page(std::string_view host, std::string_view path);
// The host's labels in reverse order, then "." and the product name:
// "tavaudio.example" and "sorn" give "example.tavaudio.sorn".
[[nodiscard]] std::string reverse_domain_id(std::string_view host, std::string_view product);

// Sorn's description, built on first use and kept for the process.
// Thread-safe; allocates once.
[[nodiscard]] const framework::PluginDescription& sorn_description();

}  // namespace sorn::plugin
