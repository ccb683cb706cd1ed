/*
 * Draws the editor's top strip and handles its clicks. The title block is built from the left,
 * each text starting at the right edge of the one before, while the two selectors hang at fixed
 * distances from the window's right edge. What remains between them goes to the preset bar, so
 * that can be placed only once the title block's final width is known. The logo and the update
 * pill both ask the GUI context to open the product page.
 */
#include "sorn/editor/header.h"

#include <imgui.h>

#include "sorn/editor/preset_bar.h"
#include "sorn/editor/state.h"
#include "sorn/editor/widgets.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

std::string product_page_url() {
    return std::string(plugin::product_page());
}
std::string product_page_label() {
    std::string_view page = plugin::product_page();
    // Only the local view is trimmed: the 8 characters of the scheme and a single closing slash. A
    // page with neither comes back unchanged.
    if (page.starts_with("https://")) page.remove_prefix(8);
    if (page.ends_with('/')) page.remove_suffix(1);
    return std::string(page);
}

namespace {

// A clickable area that takes no room in the layout. Returns whether it was
// activated; *hovered tells whether the pointer is over it.
bool click_area(const char* id_text, Rect r, bool* hovered) {
    const ImGuiID id = ImGui::GetID(id_text);
    const framework::gui::ItemPress press = framework::gui::button_item(r.min, r.max, id);
    *hovered = press.hovered;
    // The hover state is already written by now, so the caller can rely on it even when the item
    // was not added and the focus ring is skipped.
    if (!press.added) return false;
    focus_ring(r, id);
    return press.activated;
}

void hover_help(const std::string& text) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.c_str());
    ImGui::EndTooltip();
}

void labelled_selector(framework::gui::GuiContext& ui, const Painter& painter,
                       framework::ParamSetter& setter, const framework::ChoiceParam& param,
                       const char* label, ImVec2 at, float width, float label_x, float cy,
                       Color fill) {
    anchored_text(painter, ImVec2(label_x, cy), kRightCenter, label, proportional(12.0f), TEXT_DIM);
    // The selector takes its place from ImGui's cursor, whereas the label is painted at an
    // absolute position and leaves the cursor alone.
    ImGui::SetCursorScreenPos(at);
    segmented_selector(ui, setter, param, width, fill, selector_descriptions(param.name()));
}

}  // namespace

// Both arguments are outer edges; the margin is taken off each side here, so callers pass the bare
// edges of the neighbouring texts.
PresetBarRegions header_preset_strip(float title_block_right, float stage_label_left, float cy) {
    return preset_bar_layout(title_block_right + kHeaderStripMargin,
                             stage_label_left - kHeaderStripMargin, cy);
}

void draw_header(framework::gui::GuiContext& ui, Rect window, plugin::ParameterSet& params,
                 framework::ParamSetter& setter, EditorState& state) {
    const float x0 = window.min.x, y0 = window.min.y, x1 = window.max.x;
    const float cy = y0 + 34.0f;
    Painter painter{ui, ImGui::GetWindowDrawList()};

    // Logo, opening the product page.
    const Rect logo{ImVec2(x0 + 16.0f, y0 + 24.0f),
                    ImVec2(x0 + 16.0f + kLogoWidth, y0 + 24.0f + kLogoHeight)};
    // Without a texture only the picture is missing: the area below stays clickable and keeps its
    // tooltip.
    if (state.logo != nullptr) painter.list->AddImage(state.logo, logo.min, logo.max);
    bool logo_hovered = false;
    if (click_area("logo", logo, &logo_hovered)) ui.request_open_url(product_page_url());
    if (logo_hovered) hover_help(product_page_label());

    const float divider_x = x0 + 96.3176f;
    painter.list->AddLine(ImVec2(divider_x, y0 + 20.0f), ImVec2(divider_x, y0 + 48.0f),
                          painter.colour(LINE), 1.0f);

    const Rect title = anchored_text(painter, ImVec2(x0 + 105.3176f, cy - 1.0f), kLeftCenter,
                                     "SORN", semibold(26.0f), TEXT);
    const Rect subtitle =
        anchored_text(painter, ImVec2(title.max.x + 12.0f, cy + 3.0f), kLeftCenter,
                      "Zero latency limiter", proportional(14.0f), TEXT_DIM);
    const Rect version =
        anchored_text(painter, ImVec2(subtitle.max.x + 10.0f, cy + 4.0f), kLeftCenter,
                      SORN_VERSION_TEXT, proportional(11.0f), TEXT_FAINT);

    // Right edge of whatever stands last in the title block. It starts at the version text and
    // moves to the pill's edge when one is drawn, which narrows the preset strip.
    float title_block_right = version.max.x;
    // Two separate conditions: the callback may be unset, and when set it may still return no
    // version. Either way no pill is drawn.
    if (state.update.newer_version) {
        if (const auto newer = state.update.newer_version()) {
            const std::string text = "↑ " + *newer;
            const FontId font = proportional(11.5f);
            // The pill's width follows its text.
            const float text_width = text_size(ui, text, font).x;
            const Rect pill{ImVec2(version.max.x + 8.0f, cy - 5.0f),
                            ImVec2(version.max.x + 8.0f + text_width + 14.0f, cy - 5.0f + 18.0f)};
            bool hovered = false;
            const bool clicked = click_area("update-pill", pill, &hovered);
            // Painted after click_area so that the fill shows this frame's hover state, and before
            // the text, which would otherwise be covered.
            painter.list->AddRectFilled(pill.min, pill.max, painter.colour(hovered ? TEXT : STAGE),
                                        9.0f);
            anchored_text(painter, pill.center(), kCenter, text, font, BG);
            if (hovered) hover_help("Sorn " + *newer + " is out: open its page");
            if (clicked) ui.request_open_url(product_page_url());
            title_block_right = pill.max.x;
        }
    }

    // The presets and A/B take the strip between the title block and the
    // Stage selector's label, whatever the window's width.
    const float stage_label_left = x1 - 532.0f - text_size(ui, "Stage", proportional(12.0f)).x;
    // The label is right-aligned at x1 - 532, so its left edge depends on its measured width: with
    // x1 = 1000 and a text 30 wide it is 438. The measurement must use the same text and font size
    // as labelled_selector draws.
    draw_preset_bar(ui, header_preset_strip(title_block_right, stage_label_left, cy), params,
                    setter, state.presets);

    // Listen spans x1 - 206 to x1 - 16 and Stage x1 - 522 to x1 - 282. That leaves 66 between
    // Stage's right edge and the point where the Listen label ends, which is all the room that
    // label has.
    labelled_selector(ui, painter, setter, params.listen, "Listen", ImVec2(x1 - 206.0f, y0 + 21.0f),
                      190.0f, x1 - 216.0f, cy, TEXT);
    labelled_selector(ui, painter, setter, params.mode, "Stage", ImVec2(x1 - 522.0f, y0 + 21.0f),
                      240.0f, x1 - 532.0f, cy, STAGE);
}

}  // namespace sorn::editor
