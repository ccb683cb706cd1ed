#pragma once
// The LV2 entry points for one product. A product's entry file exports the
// two discovery functions and forwards them here:
//
//   extern "C" SORN_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
//       return lv2::plugin_descriptor(kProduct, index);
//   }
//   extern "C" SORN_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
//       return lv2::ui_descriptor(kProduct, index);
//   }
//
// LV2 port layouts are fixed, so the product is offered as one plug-in per
// audio layout, in the layouts' order, each under base_uri + "#" + the
// layout's name in lower case ("…#stereo", "…#mono"). A product with an
// editor offers one X11 UI for all of them (base_uri + "#ui"); it needs the
// host's parent window and instance-access, and refuses to open without
// them, so that the host shows its own controls instead.
//
// The Turtle that describes these (bundle_turtle.h) is written from the same
// description and base URI at build time.

#include <cstdint>

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "sorn/framework/plugin/description.h"

namespace sorn::framework::lv2 {

using DescribeProduct = const PluginDescription& (*)();

struct Lv2Product {
    DescribeProduct describe;
    const char* base_uri;  // "https://maker.example/product/lv2"
};

// Runs the once-per-process start-up; null past the last layout.
const LV2_Descriptor* plugin_descriptor(const Lv2Product& product, std::uint32_t index);
// Null past index 0, and for a product without an editor.
const LV2UI_Descriptor* ui_descriptor(const Lv2Product& product, std::uint32_t index);

}  // namespace sorn::framework::lv2
