#pragma once
// Sorn as the framework's LV2 wrapper sees it: the description every format
// shares and the LV2 base URI from identity.cmake. Shared by the LV2 entry
// points and the build step that writes the bundle's Turtle.
#include "sorn/framework/lv2/entry_points.h"
#include "sorn/plugin/module/sorn_description.h"

namespace sorn::plugin {

inline constexpr framework::lv2::Lv2Product kLv2Product{&sorn_description, SORN_LV2_URI};

}  // namespace sorn::plugin
