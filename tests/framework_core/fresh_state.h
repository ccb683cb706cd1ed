#pragma once
// A real product's fresh saved state: twenty parameters of three kinds, no
// fields. Its exact JSON (477 bytes) is what a host stores for a new
// instance, so the codec must reproduce it byte for byte.

#include <string_view>

#include "sorn/framework/state/saved_state.h"

namespace sorn::framework::test {

inline constexpr std::string_view kFreshStateJson =
    R"({"version":"0.1.2","params":{"asymmetry":{"f32":0.0},"attack":{"f32":3.0},"buffer":{"f32":1.0},)"
    R"("bypass":{"bool":false},"cutoff1":{"f32":150.0},"cutoff2":{"f32":600.0},"detector":{"i32":0},)"
    R"("drive":{"f32":0.0},"env_on":{"bool":true},"hold":{"f32":30.0},"law":{"i32":0},"listen":{"i32":0},)"
    R"("mode":{"i32":0},"out_follow":{"bool":false},"output":{"f32":-2.0},"periods":{"f32":3.0},)"
    R"("release":{"f32":150.0},"step":{"f32":3.0},"threshold":{"f32":-1.5},"topology":{"i32":0}},"fields":{}})";

// The same state as a value, built in the product's parameter order (not
// sorted), so encode has to do the sorting.
SavedState fresh_state();

}  // namespace sorn::framework::test
