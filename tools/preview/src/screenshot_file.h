#pragma once
// The screenshot's file: only a regular file (or a new one) is written, never
// a FIFO, a device or a folder, and it appears whole or not at all.

#include <cstdint>
#include <span>
#include <string>

namespace sorn::preview {

// Throws UsageError when `path` names anything but a regular file, a missing
// one in an existing folder, or a symbolic link to one of those. Nothing is
// opened: a FIFO is never waited on.
void check_screenshot_path(const std::string& path);

// Encodes the pixels and writes them through a temporary file beside `path`
// (through its symbolic links), renamed into place. Throws FileError, or
// std::runtime_error for a malformed image. A signal received meanwhile
// (interrupt_signal) abandons the file: nothing is left behind.
void write_screenshot(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> rgba);

}  // namespace sorn::preview
