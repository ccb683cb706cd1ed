#pragma once
// The saved state as hosts store it in their projects, and its JSON form:
//   {"version":"1.2.3","params":{"<id>":{"<kind>":<value>},...},"fields":{"<k>":"<v>",...}}
//
// encode writes compact JSON (no whitespace), members in the order version,
// params, fields; params and fields sorted by key in byte order. Each
// parameter value is an object with one member tagged by its kind: "f32"
// (number), "i32" (integer), "bool", "string". A float is written as the
// shortest text that reads back as the same 32-bit float, with ".0" added to
// whole numbers ("0.0", "-1.5", "150.0", "-0.0") and exponents as the
// standard library writes them ("1e+30", "1e-45"); a non-finite float is
// written as null. Strings are escaped as JSON requires; bytes that are not
// valid UTF-8 are written as U+FFFD so the output always parses.
//
// decode accepts one JSON object. "version" is optional (empty when absent)
// and must be a string; "params" and "fields" must be present and objects;
// "fields" maps strings to strings. A key given twice in the top-level
// object, any JSON syntax error, invalid UTF-8, or trailing bytes make it
// fail. Other top-level keys are ignored.
//
// Inside "params", a member whose value is not exactly a one-member object of
// a known kind with a value that fits that kind is dropped by decode, so
// that an applier only sees well-formed values and only has to check each
// kind against its parameter:
//   "f32"    any number that fits a 32-bit float (tiny values round to zero;
//            values beyond the float range are dropped), or null, which
//            decodes as a quiet NaN (what encode writes for non-finite
//            values; an applier must not store a non-finite value in a
//            parameter and skips it)
//   "i32"    an integer written without fraction or exponent, in int32 range
//   "bool"   true or false
//   "string" a string
// A parameter id given twice keeps the last well-formed value.
//
// Both allocate; use them on the main thread, never on the audio thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sorn::framework {

// f32, i32, bool, string, in that order (the variant index is the kind).
using SavedValue = std::variant<float, std::int32_t, bool, std::string>;

struct SavedState {
    std::string version;                       // empty when absent
    std::map<std::string, SavedValue> params;  // by string id, byte order
    std::map<std::string, std::string> fields;
};

// "f32", "i32", "bool" or "string".
[[nodiscard]] std::string_view kind_tag(const SavedValue& value) noexcept;

[[nodiscard]] std::string encode(const SavedState& state);
[[nodiscard]] std::optional<SavedState> decode(std::string_view json);

// The float text encode uses ("150.0", "1e+30"); "null" for non-finite.
[[nodiscard]] std::string format_f32(float value);

}  // namespace sorn::framework
