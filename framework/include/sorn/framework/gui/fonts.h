#pragma once
// Font definitions handed to a GuiContext: font data by key, and families,
// each an ordered list of keys. A glyph comes from the first font of its
// family's list that has it. Plain values; building them allocates.

#include <map>
#include <span>
#include <string>
#include <vector>

namespace sorn::framework::gui {

inline constexpr const char* kProportional = "proportional";
inline constexpr const char* kMonospace = "monospace";

struct FontData {
    // TrueType bytes that outlive every context using them (embedded data).
    // Empty: ImGui's built-in bitmap font.
    std::span<const unsigned char> ttf;
    // Code point ranges to bake, as inclusive pairs. Empty: Basic Latin.
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

struct FontDefinitions {
    std::map<std::string, FontData> data;
    std::map<std::string, std::vector<std::string>> families;
    // Sizes baked up front for each family; other sizes are baked on first use.
    std::map<std::string, std::vector<float>> sizes;
    // The font of text that names none: family and size.
    std::string default_family = kProportional;
    float default_size = 13.0f;
    // Multiplies every glyph's coverage as it is rasterised (clipped at full):
    // above 1, thin strokes of small text come closer to their colour.
    float coverage_gain = 1.0f;

    // ImGui's built-in font as the only entry of the proportional and
    // monospace families.
    static FontDefinitions defaults();
};

}  // namespace sorn::framework::gui
