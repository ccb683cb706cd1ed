#pragma once
// Writes 8-bit RGBA images as PNG files (screenshots of the editor).
// Linux builds only (zlib); allocates; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorn::framework::gui {

// rgba holds width × height pixels, rows from the top. Empty on bad sizes.
std::vector<std::uint8_t> encode_png(int width, int height, std::span<const std::uint8_t> rgba);

// False, with a reason in *error, when the image is malformed or the file
// cannot be written.
bool write_png(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba,
               std::string* error);

}  // namespace sorn::framework::gui
