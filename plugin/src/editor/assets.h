#pragma once
// The editor's files from plugin/assets, embedded in the library when it is
// built. Static data: never allocates, any thread.

#include <span>

namespace sorn::editor::assets {

std::span<const unsigned char> inter_regular_ttf();
std::span<const unsigned char> inter_semibold_ttf();
std::span<const unsigned char> dejavu_warning_ttf();
std::span<const unsigned char> logo_svg();

}  // namespace sorn::editor::assets
