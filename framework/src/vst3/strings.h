#pragma once
// Text copies between our UTF-8 strings and the VST3 fixed-size fields.
// Every copy is cut to leave room for the terminating zero, which is always
// written, and never splits a multi-byte sequence or a surrogate pair.
// The copies into fields do not allocate; utf16_to_utf8 does (main thread).

#include <cstddef>
#include <string>
#include <string_view>

#include "pluginterfaces/base/ftypes.h"

namespace sorn::framework::vst3 {

// Copies UTF-8 text into a char8 field of `capacity` elements.
void copy_utf8(Steinberg::char8* field, std::size_t capacity, std::string_view text) noexcept;

// Converts UTF-8 text to UTF-16 into a char16 field of `capacity` elements.
// Malformed input bytes become U+FFFD.
void copy_utf16(Steinberg::char16* field, std::size_t capacity, std::string_view text) noexcept;

template <std::size_t N>
void copy_utf8(Steinberg::char8 (&field)[N], std::string_view text) noexcept {
    copy_utf8(field, N, text);
}

template <std::size_t N>
void copy_utf16(Steinberg::char16 (&field)[N], std::string_view text) noexcept {
    copy_utf16(field, N, text);
}

// Reads a zero-terminated UTF-16 text of at most `max_units` code units
// (a String128 from a host need not be terminated) into UTF-8.
std::string utf16_to_utf8(const Steinberg::char16* text, std::size_t max_units);

}  // namespace sorn::framework::vst3
