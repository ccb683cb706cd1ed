#pragma once
// Where the host-level editor tests look and click in a 1120 × 720 editor,
// shared by the X11 and the Win32 hosts.

#include <array>

namespace sorn::test::embed {

// Where the header's Listen selector puts "Output" and "Removed" in a
// 1120-wide window.
inline constexpr int kOutputX = 1120 - 206 + 190 / 4;
inline constexpr int kRemovedX = 1120 - 16 - 190 / 4;
inline constexpr int kHeaderY = 34;
// The editor's background (red, green, blue), which (kBgX, kBgY) shows: the
// gap between the signal scope and the transfer view.
inline constexpr std::array<unsigned, 3> kBg{8, 8, 8};
inline constexpr int kBgX = 654;
inline constexpr int kBgY = 400;

}  // namespace sorn::test::embed
