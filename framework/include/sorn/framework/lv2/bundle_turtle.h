#pragma once
// The Turtle files of a product's LV2 bundle, written from the same
// description and base URI the entry points are built from (entry_points.h),
// so that what a host reads without loading the library is what the library
// answers:
//   manifest.ttl  each plug-in (and the UI) with its binary and a pointer to
//                 the description file
//   <name>.ttl    the plug-ins' ports (one control input per parameter with
//                 its plain range, default, properties, unit and scale
//                 points; the latency output; the audio ports in groups),
//                 features and extension data, and the UI's
// Allocates; for a build step.

#include <string>
#include <string_view>

#include "sorn/framework/plugin/description.h"

namespace sorn::framework::lv2 {

struct BundleTurtle {
    std::string manifest;
    std::string plugins;
};

// `binary` and `plugins_file` are file names inside the bundle ("Sorn.so",
// "Sorn.ttl").
BundleTurtle bundle_turtle(const PluginDescription& description, std::string_view base_uri,
                           std::string_view binary, std::string_view plugins_file);

}  // namespace sorn::framework::lv2
