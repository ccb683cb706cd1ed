#pragma once
// The manifest the maker publishes at /downloads/sorn/latest.json: a JSON
// object of which only the string member "version" is read. Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::plugin::update {

inline constexpr std::string_view kManifestPath = "/downloads/sorn/latest.json";

// Bodies longer than this are refused while they stream in.
inline constexpr std::size_t kManifestBodyLimit = 16384;

struct UpdateManifest {
    std::string version;  // trimmed and usable
};

// The manifest in `body`, or nothing when the body is not JSON, has no string
// "version", or that version (once trimmed) is not usable.
std::optional<UpdateManifest> parse_update_manifest(std::string_view body);

}  // namespace sorn::plugin::update
