#pragma once
// The editor's visual vocabulary: the palette, the font families and sizes,
// the ImGui style, and colours made translucent. The editor is always dark.
// apply_theme runs on the GUI thread; the rest is pure and allocation-free.

#include <cstdint>

namespace sorn::framework::gui {
class GuiContext;
}

namespace sorn::editor {

// An sRGB colour, 8 bits a channel. Translucent colours are premultiplied.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(Color, Color) = default;
};

inline constexpr Color BG{0x08, 0x08, 0x08};
inline constexpr Color BG_DEEP{0x04, 0x04, 0x04};
inline constexpr Color CARD{0x11, 0x11, 0x11};
inline constexpr Color WIDGET{0x1a, 0x1a, 0x1a};
inline constexpr Color CARD_EDGE{0x20, 0x20, 0x20};
inline constexpr Color WIDGET_HOVER{0x24, 0x24, 0x24};
inline constexpr Color LINE{0x33, 0x33, 0x33};
inline constexpr Color GREY_DARK{0x46, 0x46, 0x46};
inline constexpr Color MUTED{0x4e, 0x4e, 0x4e};
// The text greys are as light as a 9.5-point label needs to read at 4.5 : 1
// on BG, CARD and the transfer view's tinted areas; faint stays fainter.
inline constexpr Color TEXT_FAINT{0x8a, 0x8a, 0x8a};
inline constexpr Color TEXT_DIM{0xa4, 0xa4, 0xa4};
inline constexpr Color GREY_MID{0x9a, 0x9a, 0x9a};
inline constexpr Color NEUTRAL{0xde, 0xde, 0xde};
inline constexpr Color TEXT{0xea, 0xea, 0xea};
inline constexpr Color ACCENT{0xb0, 0x37, 0x37};
inline constexpr Color ENVELOPE{0xd6, 0x2f, 0x2f};
inline constexpr Color STAGE{0xe8, 0xa4, 0x40};
inline constexpr Color BLUSH{0xf4, 0xb2, 0xaa};
// ENVELOPE's red, lightened where it must be read: its texts, and the fill
// under the selected detector's dark label. ENVELOPE itself reaches only
// 3.9 : 1 on CARD.
inline constexpr Color ENVELOPE_LIGHT{0xe0, 0x63, 0x63};

// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast_ratio(Color a, Color b);
// BG or TEXT, whichever stands out more on the fill: the label of a filled
// segment, the thumb of a switch that is on.
Color readable_on(Color fill);

// The colour at 8-bit alpha, premultiplied in linear light.
Color with_alpha(Color colour, std::uint8_t alpha);

// The colour as ImGui's packed value: the same premultiplied bytes, which the
// GUI context blends as c + dst · (1 − a) in sRGB space.
std::uint32_t to_imgui(Color colour);

// A font as family and size in logical points; resolved when drawn.
struct FontId {
    const char* family;
    float size;
};

inline constexpr const char* kInterKey = "inter";
inline constexpr const char* kSemiboldFamily = "inter-semibold";

FontId semibold(float size);
FontId proportional(float size);

// Text styles: ImGui's default text uses Body.
inline constexpr float kTextSmall = 11.0f;
inline constexpr float kTextBody = 13.0f;
inline constexpr float kTextButton = 13.0f;

// The gain on glyph coverage the editor's fonts are rasterised with.
inline constexpr float kCoverageGain = 1.4f;

// Installs the fonts (in effect from the next frame) and the style into the
// context. GUI thread; allocates.
void apply_theme(framework::gui::GuiContext& ui);

}  // namespace sorn::editor
