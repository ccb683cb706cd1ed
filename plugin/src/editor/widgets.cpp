/*
 * Draws the editor's small controls with Dear ImGui, once per frame: an item is placed, its press
 * is read, a change goes out through gesture(), and the shapes are painted over the item's
 * rectangle. The choice or switch position on show is read from the parameter each frame, so the
 * widgets hold no copy of it. What does last between frames is the slide of a toggle, kept in
 * ImGui's state storage under the item's id. That id also ties the focus ring to its control, so
 * ids have to stay distinct and stable from frame to frame.
 */
#include "sorn/editor/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "sorn/editor/gestures.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/framework/params/bool_param.h"
#include "sorn/framework/params/choice_param.h"

namespace sorn::editor {

namespace {

// In each of these tables entry i is shown for variant i of the parameter, so the order here must
// follow the order of its choices.
constexpr std::array<std::string_view, 2> kModeHelp = {
    "Smooth law up to the ceiling: the ceiling always holds",
    "Excess low-passed and taken off: bass limited, treble passes, the ceiling can be crossed"};
constexpr std::array<std::string_view, 4> kLawHelp = {
    "tanh: C² junction, the best on strong overshoots", "u/√(1+u²): C², one square root",
    "u/(1+u⁴)^¼: C⁴, best on small overshoots", "u(1−e^(−1/u)): C^∞, sharper knee"};
constexpr std::array<std::string_view, 3> kTopologyHelp = {
    "One branch: x − LP(r(x))", "Two cells in series: smaller overshoot",
    "Three thresholds, the last one instantaneous"};
constexpr std::array<std::string_view, 2> kDetectorHelp = {
    "Peak held, one release for every frequency",
    "Three bands, each released over a few of its periods"};
constexpr std::array<std::string_view, 2> kListenHelp = {"Hear the limited signal",
                                                         "Hear only what the limiter takes off"};

// The slide's length; short enough that a switch never looks behind.
constexpr float kAnimationSeconds = 1.0f / 12.0f;

}  // namespace

void tooltip(std::string_view text) {
    // Without this an empty text would still open a tooltip window, with nothing in it.
    if (text.empty()) return;
    ImGui::BeginTooltip();
    // Passing both ends means the view needs no terminating zero, and a % in the text is not read
    // as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void focus_ring(Rect r, unsigned id) {
    framework::gui::focus_outline(r.min, r.max, id);
}

// Finds the help by a parameter's display name, not its id: renaming a parameter in ParameterSet
// without changing the key here loses its tooltips. The spans point at constants and stay valid
// for the whole run. An unknown name gives an empty span, which segmented_selector takes as no
// help.
std::span<const std::string_view> selector_descriptions(std::string_view name) {
    if (name == "Mode") return kModeHelp;
    if (name == "Law") return kLawHelp;
    if (name == "Topology") return kTopologyHelp;
    if (name == "Detector") return kDetectorHelp;
    if (name == "Listen") return kListenHelp;
    return {};
}

// Splits one strip into equal segments, one per variant, and sends a gesture when a segment other
// than the selected one is pressed. The descriptions may be fewer than the variants; segments
// beyond their end show no tooltip.
void segmented_selector(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                        const framework::ChoiceParam& param, float width, Color selected,
                        std::span<const std::string_view> descriptions) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Rect r{origin, ImVec2(origin.x + width, origin.y + 26.0f)};
    // Reserves the whole strip in the layout; the segments are then placed inside it by their own
    // screen rectangles.
    ImGui::Dummy(ImVec2(width, 26.0f));

    Painter painter{ui, ImGui::GetWindowDrawList()};
    painter.list->AddRectFilled(r.min, r.max, painter.colour(CARD), 6.0f);
    painter.list->AddRect(r.min, r.max, painter.colour(LINE), 6.0f, 0, 1.0f);

    const auto variants = param.variants();
    const std::size_t n = variants.size();
    // Leaves before the division by n below; the empty strip is already painted by then.
    if (n == 0) return;
    const std::uint32_t s = param.unmodulated_index();
    const float w = width / static_cast<float>(n);
    const std::string name(param.name());

    for (std::size_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        // A margin of 2 px on each side: with width 300 and three variants w is 100, and segment 1
        // runs from 102 to 198, 4 px away from its neighbours.
        const Rect seg{ImVec2(r.min.x + fi * w + 2.0f, r.min.y + 2.0f),
                       ImVec2(r.min.x + (fi + 1.0f) * w - 2.0f, r.min.y + 24.0f)};
        // The name separates selectors in one window and the index separates their segments, so
        // the shared label "segment" hashes to a different id each time. Both can be popped at
        // once, as the id is already computed.
        ImGui::PushID(name.c_str());
        ImGui::PushID(static_cast<int>(i));
        const ImGuiID id = ImGui::GetID("segment");
        ImGui::PopID();
        ImGui::PopID();
        const framework::gui::ItemPress press = framework::gui::button_item(seg.min, seg.max, id);
        const bool hovered = press.hovered, activated = press.activated;

        const bool is_selected = i == s;
        if (is_selected) {
            painter.list->AddRectFilled(seg.min, seg.max, painter.colour(selected), 5.0f);
        } else if (hovered) {
            painter.list->AddRectFilled(seg.min, seg.max, painter.colour(WIDGET), 5.0f);
        }
        const Color text = is_selected ? readable_on(selected) : (hovered ? TEXT : TEXT_DIM);
        anchored_text(painter, seg.center(), kCenter, variants[i],
                      is_selected ? semibold(12.5f) : proportional(12.5f), text);
        focus_ring(seg, id);

        if (activated && !is_selected) {
            // The setter gets a normalized value: three variants give 0, 0.5 and 1. A single
            // variant gives 0 instead of dividing by zero.
            gesture(setter, param, n > 1 ? fi / static_cast<float>(n - 1) : 0.0f);
        }
        if (hovered && i < descriptions.size()) tooltip(descriptions[i]);
    }
}

// Moves the position stored under id towards 0 or 1 at constant speed and returns it. At 60 frames
// a second a step is (1/60) / (1/12) = 0.2, so a full slide takes five frames.
float animate_bool(unsigned id, bool target) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float goal = target ? 1.0f : 0.0f;
    // The default of -1 lies outside the 0 to 1 range and marks an id met for the first time: it
    // starts at its goal, so a switch that is already on does not slide when the editor opens.
    float* t = storage->GetFloatRef(id, -1.0f);
    if (*t < 0.0f) {
        *t = goal;
        return *t;
    }
    const float step = ImGui::GetIO().DeltaTime / kAnimationSeconds;
    *t = *t < goal ? std::min(goal, *t + step) : std::max(goal, *t - step);
    return *t;
}

// Handles the click first and paints afterwards, returning the rectangle, click and hover state
// for the caller to build on. The switch keeps its fixed size of 34 by 18 px.
ToggleResponse toggle_switch(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                             const framework::BoolParam& param, Color on_colour,
                             std::string_view help) {
    const std::string name(param.name());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PushID(name.c_str());
    const bool clicked = ImGui::InvisibleButton("toggle", ImVec2(34.0f, 18.0f));
    // Read straight after the button, while that is still the last item; the hover test below
    // relies on the same order.
    const ImGuiID id = framework::gui::last_item();
    ImGui::PopID();
    ToggleResponse response;
    response.rect = Rect{origin, ImVec2(origin.x + 34.0f, origin.y + 18.0f)};
    response.clicked = clicked;
    response.hovered = ImGui::IsItemHovered();
    // Read before the gesture, so the frame of the click still draws the old state and the slide
    // starts on a later one.
    const bool on = param.unmodulated_value();

    if (clicked) gesture(setter, param, on ? 0.0f : 1.0f);

    const float t = animate_bool(id, on);
    const float tc = std::clamp(t, 0.0f, 1.0f);
    // Blends each channel from the dark track's 26 to the lit colour: a channel of 226 halfway
    // through gives 26 + 200 * 0.5 = 126.
    auto mix = [tc](std::uint8_t c) {
        const long v = std::lround(26.0f + (static_cast<float>(c) - 26.0f) * tc);
        return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
    };
    const Rect& r = response.rect;
    Painter painter{ui, ImGui::GetWindowDrawList()};
    painter.list->AddRectFilled(
        r.min, r.max,
        painter.colour(Color{mix(on_colour.r), mix(on_colour.g), mix(on_colour.b), 255}), 9.0f);
    painter.list->AddRect(r.min, r.max, painter.colour(LINE), 9.0f, 0, 1.0f);
    // The thumb slides from TEXT_DIM on the dark track to TEXT on the lit
    // one, or to BG where TEXT would not stand out (3 : 1, as for any part
    // of a control): on a NEUTRAL track a light thumb vanishes.
    const Color track{on_colour.r, on_colour.g, on_colour.b, 255};
    const Color lit = contrast_ratio(TEXT, track) >= 3.0 ? TEXT : BG;
    auto toward = [tc](std::uint8_t from, std::uint8_t to) {
        const float v = static_cast<float>(from) + (static_cast<float>(to) - from) * tc;
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    const Color thumb_colour{toward(TEXT_DIM.r, lit.r), toward(TEXT_DIM.g, lit.g),
                             toward(TEXT_DIM.b, lit.b), 255};
    // The centre stays 9 px from either end, so on a 34 px track it travels 16 px, from 9 to 25.
    const ImVec2 thumb(r.min.x + 9.0f + (r.width() - 18.0f) * t, r.center().y);
    painter.list->AddCircleFilled(thumb, 6.5f, painter.colour(thumb_colour), 24);
    focus_ring(r, id);

    if (response.hovered) tooltip(help);
    return response;
}

}  // namespace sorn::editor
