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
// A window larger in both directions shows the same layout zoomed: 1400 × 900
// is the 1120 × 720 editor at 1.25, so a point of it lies 5/4 as far out.
constexpr int at_1400x900(int points) {
    return points * 5 / 4;
}
// The value row of the Level card's second knob, "Threshold", in a window
// 720 high, and in one of another height not zoomed (the cards keep to the
// bottom).
inline constexpr int kThresholdValueX = 16 + 12 + 82 + 37;
constexpr int threshold_value_y(int height) {
    return height - 278 + 32 + 48 + 41;
}
// The editor's background (red, green, blue), which (kBgX, kBgY) shows: the
// gap between the signal scope and the transfer view.
inline constexpr std::array<unsigned, 3> kBg{8, 8, 8};
inline constexpr int kBgX = 654;
inline constexpr int kBgY = 400;

}  // namespace sorn::test::embed
