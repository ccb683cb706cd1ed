/*
 * Holds the editor's colour arithmetic and installs its fonts and ImGui style. apply_theme hands
 * the finished font set to the GUI context first and then restyles that context, sending each
 * theme colour through to_imgui on the way.
 */
#include "sorn/editor/theme.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "editor/assets.h"
#include "sorn/framework/gui/gui_context.h"

namespace sorn::editor {

namespace gui = framework::gui;

// Returns a premultiplied colour: each channel is decoded from sRGB to linear light, scaled by
// alpha and encoded again. White at alpha 128 becomes 188, where scaling the byte directly would
// give 128.
Color with_alpha(Color colour, std::uint8_t alpha) {
    auto channel = [alpha](std::uint8_t c) -> std::uint8_t {
        const double v = c;
        // The sRGB curve with its constants scaled to bytes: 3294.6 is 255 × 12.92, 269.025 is 255
        // × 1.055 and 14.025 is 255 × 0.055.
        double l = c <= 10 ? v / 3294.6 : std::pow((v + 14.025) / 269.025, 2.4);
        l *= alpha / 255.0;
        double e;
        if (l <= 0.0) {
            e = 0.0;
        } else if (l <= 0.0031308) {
            // The added half makes the truncating cast at the end round to the nearest byte.
            e = l * 3294.6 + 0.5;
        } else if (l <= 1.0) {
            e = 269.025 * std::pow(l, 1.0 / 2.4) - 14.025 + 0.5;
        } else {
            e = 255.0;
        }
        return static_cast<std::uint8_t>(std::clamp(e, 0.0, 255.0));
    };
    return Color{channel(colour.r), channel(colour.g), channel(colour.b), alpha};
}

// The WCAG contrast ratio. The order of the arguments does not matter, and alpha is ignored.
double contrast_ratio(Color a, Color b) {
    auto luminance = [](Color c) {
        auto linear = [](std::uint8_t v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the division defined for black: white on black gives 1.05 / 0.05 = 21, equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color readable_on(Color fill) {
    return contrast_ratio(BG, fill) >= contrast_ratio(TEXT, fill) ? BG : TEXT;
}

std::uint32_t to_imgui(Color c) {
    // A fully transparent colour becomes plain zero, whatever its channels still hold.
    if (c.a == 0) return 0;
    return IM_COL32(c.r, c.g, c.b, c.a);
}

FontId semibold(float size) {
    return FontId{kSemiboldFamily, size};
}
FontId proportional(float size) {
    return FontId{gui::kProportional, size};
}

namespace {

constexpr const char* kWarningKey = "dejavu-warning";

// The characters the editor writes, and a little more.
const std::vector<std::pair<char32_t, char32_t>>& inter_coverage() {
    // Pairs of first and last code point, both included, built once on the first call. A new
    // character in the editor's texts must lie within them or come from a fallback font.
    static const std::vector<std::pair<char32_t, char32_t>> ranges = {
        {0x0020, 0x007E}, {0x00A0, 0x0148}, {0x014A, 0x017F}, {0x02BB, 0x02BC}, {0x02C6, 0x02C6},
        {0x02DA, 0x02DA}, {0x02DC, 0x02DC}, {0x0304, 0x0304}, {0x0308, 0x0308}, {0x0329, 0x0329},
        {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C9}, {0x2000, 0x200B}, {0x2010, 0x2027},
        {0x202F, 0x205F}, {0x2070, 0x2071}, {0x2074, 0x208E}, {0x2090, 0x209C}, {0x20AC, 0x20AC},
        {0x2122, 0x2122}, {0x2126, 0x2126}, {0x2190, 0x2199}, {0x2202, 0x2202}, {0x2206, 0x2206},
        {0x2211, 0x2212}, {0x221A, 0x221A}, {0x221E, 0x221E}, {0x2248, 0x2248}, {0x2260, 0x2260},
        {0x2264, 0x2265}, {0xFEFF, 0xFEFF}};
    return ranges;
}

ImVec4 vec(Color c) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(c));
}

}  // namespace

void apply_theme(gui::GuiContext& ui) {
    // The toolkit's defaults, with the warning sign as the last fallback of
    // the proportional family: Inter has no "⚠".
    gui::FontDefinitions fonts = gui::FontDefinitions::defaults();
    // Restricted to the one sign, so this font supplies nothing else.
    fonts.data[kWarningKey] = gui::FontData{assets::dejavu_warning_ttf(), {{0x26A0, 0x26A0}}};
    fonts.families[gui::kProportional].push_back(kWarningKey);

    fonts.data[kInterKey] = gui::FontData{assets::inter_regular_ttf(), inter_coverage()};
    fonts.data[kSemiboldFamily] = gui::FontData{assets::inter_semibold_ttf(), inter_coverage()};
    // A copy taken before Inter is put in front, and after the warning sign was added. The
    // semibold family thus falls back to the toolkit's fonts and the sign, not to regular Inter.
    const std::vector<std::string> fallbacks = fonts.families[gui::kProportional];
    auto& proportional_list = fonts.families[gui::kProportional];
    proportional_list.insert(proportional_list.begin(), kInterKey);
    std::vector<std::string> semibold_list = {kSemiboldFamily};
    semibold_list.insert(semibold_list.end(), fallbacks.begin(), fallbacks.end());
    fonts.families[kSemiboldFamily] = semibold_list;

    // Every size the editor draws, baked before the first frame that uses it.
    fonts.sizes[gui::kProportional] = {9.5f, 10.0f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 14.0f};
    fonts.sizes[kSemiboldFamily] = {10.5f, 11.0f, 12.0f, 12.5f, 26.0f};
    fonts.default_family = gui::kProportional;
    fonts.default_size = kTextBody;
    // Light text on a dark ground reads thinner than its outlines: at 9.5 to
    // 12 points no stem of Inter covers a whole pixel. A gain on the glyphs'
    // coverage gives small labels the weight they have at larger sizes.
    fonts.coverage_gain = kCoverageGain;
    // The definitions are moved away here and must not be used further down.
    ui.set_fonts(std::move(fonts));

    // The style belongs to a context, so this one has to be current until the function returns.
    gui::ContextScope scope(ui.imgui());
    ImGuiStyle style = ImGui::GetStyle();
    ImGui::StyleColorsDark(&style);
    // Premultiplies the stock colours only. The theme's own are written afterwards and so do not
    // pass through it.
    gui::premultiply_colours(style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(TEXT);
    c[ImGuiCol_TextSelectedBg] = vec(ACCENT);
    c[ImGuiCol_Border] = vec(LINE);
    c[ImGuiCol_Separator] = vec(LINE);
    c[ImGuiCol_Button] = vec(WIDGET);
    c[ImGuiCol_Header] = vec(WIDGET);
    c[ImGuiCol_ButtonHovered] = vec(WIDGET_HOVER);
    c[ImGuiCol_HeaderHovered] = vec(WIDGET_HOVER);
    c[ImGuiCol_FrameBgHovered] = vec(WIDGET_HOVER);
    c[ImGuiCol_ButtonActive] = vec(ACCENT);
    c[ImGuiCol_HeaderActive] = vec(ACCENT);
    c[ImGuiCol_FrameBgActive] = vec(ACCENT);
    c[ImGuiCol_PopupBg] = vec(CARD);
    c[ImGuiCol_WindowBg] = vec(BG);
    c[ImGuiCol_ChildBg] = vec(BG);
    // ImGui's frame is the well of text entry and sliders.
    c[ImGuiCol_FrameBg] = vec(BG_DEEP);
    style.PopupBorderSize = 1.0f;
    style.WindowBorderSize = 0.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    // The changes were made on a copy, which replaces the context's style in one go.
    ImGui::GetStyle() = style;
}

}  // namespace sorn::editor
