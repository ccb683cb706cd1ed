#include "sorn/editor/knob.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "sorn/editor/gestures.h"
#include "sorn/editor/text_entry_flag.h"
#include "sorn/editor/widgets.h"
#include "sorn/framework/gui/draw_cache.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/framework/params/float_param.h"

namespace sorn::editor {

namespace {

constexpr float kArcStart = 3.926991f;  // 5π/4, lower left
constexpr float kArcSweep = 4.712389f;  // 3π/2, to the lower right
constexpr float kArcEnd = -0.7853982f;  // −π/4
constexpr float kRadius = 21.0f;
constexpr int kTrackPoints = 80;
// Room for any value text of the editor's parameters, and more.
constexpr std::size_t kEntryCapacity = 64;

ImVec2 polar(ImVec2 c, float angle, float r) {
    return ImVec2(c.x + r * std::cos(angle), c.y - r * std::sin(angle));
}

// Open polyline of `points` points on the dial's radius, evenly spaced in
// angle from `from` to `to`.
void arc(ImDrawList* list, ImVec2 c, float from, float to, int points, std::uint32_t colour,
         float width) {
    // The value arc has at most ceil(3π/2 / 0.06) + 1 = 80 points, as the track.
    std::array<ImVec2, kTrackPoints> p{};
    points = std::min(points, kTrackPoints);
    const float last = static_cast<float>(points - 1);
    for (int i = 0; i < points; ++i) {
        p[i] = polar(c, from + (to - from) * (static_cast<float>(i) / last), kRadius);
    }
    list->AddPolyline(p.data(), points, colour, ImDrawFlags_None, width);
}

// The entry's key: the same wherever the knob stands, so one knob of a
// parameter has one entry.
ImGuiID entry_key(std::string_view name) {
    return framework::gui::hash_text(name, framework::gui::hash_text("knob"));
}

std::string_view trim(std::string_view text) {
    const auto space = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool any_press_outside(Rect r) {
    const ImGuiIO& io = ImGui::GetIO();
    bool pressed = false;
    for (bool clicked : io.MouseClicked)
        pressed = pressed || clicked;
    if (!pressed) return false;
    return !ImGui::IsMousePosValid() || !r.contains(io.MousePos);
}

// The parameter's value as a normalized number. A stepped parameter's is
// re-derived from its snapped plain value, so each frame of a drag starts
// from the step it stands on and moves only once its travel is worth half a
// step. A continuous one keeps its own: near the bottom of a steep skew a
// round trip through the plain value would lose a fine drag's every frame.
float current_normalized(const framework::FloatParam& param) {
    if (param.step() > 0.0f) return param.plain_to_normalized(param.unmodulated_plain());
    return param.unmodulated_normalized();
}

// The value field of an open entry, in the value row shrunk by 4 either side;
// `text` is what it holds, edited in place.
void entry_field(framework::gui::GuiContext& ui, Rect value, std::string& text, bool focus) {
    std::array<char, kEntryCapacity> buffer{};
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);

    const ImVec2 after = ImGui::GetCursorScreenPos();
    const FontId font_id = proportional(12.0f);
    ImFont* font = ui.font(font_id.family, font_id.size);
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, (value.height() - 12.0f) * 0.5f));
    ImGui::SetCursorScreenPos(ImVec2(value.min.x + 4.0f, value.min.y));
    ImGui::SetNextItemWidth(value.width() - 8.0f);
    // Taking the keyboard through ImGui's own activation request makes the
    // field active within this call, not a frame or two later as a focus
    // request would: keys typed right after the click already reach it.
    if (focus) framework::gui::activate_for_input(ImGui::GetID("##entry"));
    ImGui::InputText("##entry", buffer.data(), buffer.size(), ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleVar();
    if (font != nullptr) ImGui::PopFont();
    ImGui::SetCursorScreenPos(after);
    text.assign(buffer.data());
}

bool key_pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

// The parameter's name, centred over the column.
void name_row(const Painter& painter, std::string_view name) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kKnobWidth, kKnobNameHeight));
    anchored_text(painter, ImVec2(top.x + kKnobWidth * 0.5f, top.y + kKnobNameHeight * 0.5f),
                  kCenter, name, proportional(11.5f), TEXT_DIM);
}

// The dial's drags and double clicks, from what its item did this frame.
// Returns whether the dial is dragged or held.
bool dial_input(framework::ParamSetter& setter, const framework::FloatParam& param, bool enabled,
                const framework::gui::ItemPress& dial, ImGuiID dial_id) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool held = dial.held;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = framework::gui::hash_text("drag", dial_id);
    const bool was_dragging = storage->GetBool(drag_key, false);
    bool dragging = was_dragging;
    if (enabled) {
        // A drag starts once the held pointer leaves the press point, so a
        // plain or double click opens no gesture; that first frame takes the
        // whole travel since the press, later frames their own movement.
        float dy = 0.0f;
        if (held && !was_dragging && io.MousePos.y != io.MouseClickedPos[0].y) {
            dragging = true;
            setter.begin_edit(param);
            dy = io.MousePos.y - io.MouseClickedPos[0].y;
        } else if (held && was_dragging) {
            dy = io.MouseDelta.y;
        }
        if (dragging && held && dy != 0.0f) {
            const float k = io.KeyShift ? kFineDragPerPoint : kDragPerPoint;
            setter.set_normalized(param,
                                  std::clamp(current_normalized(param) - k * dy, 0.0f, 1.0f));
        }
        if (dial.hovered && io.MouseDoubleClicked[0]) {
            gesture(setter, param, param.default_normalized());
        }
    }
    // A drag also ends when the knob is disabled under it: no gesture stays open.
    if (dragging && (!held || !enabled)) {
        dragging = false;
        setter.end_edit(param);
    }
    storage->SetBool(drag_key, dragging);
    return dragging || held;
}

// The dial at centre c for the normalized value v: disc, track, value arc and
// pointer. With a cache, replayed while its place, value and look stay.
void draw_dial(framework::gui::GuiContext& ui, const Painter& painter, ImVec2 c, float v, bool lit,
               KnobColours colours, framework::gui::DrawCache* cache) {
    const Color arc_colour = colours.arc, mark = colours.mark;
    // The dial follows from where it stands, its value, its state and colours.
    if (cache != nullptr) {
        auto& key = cache->new_key().add(c).add(v).add(lit);
        for (const Color& k : {arc_colour, mark})
            key.add(k.r).add(k.g).add(k.b).add(k.a);
    }
    framework::gui::draw_through(cache, ui, painter.list, [&] {
        painter.list->AddCircleFilled(c, 16.0f, painter.colour(lit ? WIDGET : CARD));
        painter.list->AddCircle(c, 16.0f, painter.colour(LINE), 0, 1.0f);
        arc(painter.list, c, kArcStart, kArcEnd, kTrackPoints, painter.colour(CARD_EDGE), 3.0f);
        const float a = kArcStart - kArcSweep * v;
        const int segments =
            std::max(2, static_cast<int>(std::ceil(std::fabs(a - kArcStart) / 0.06f)));
        arc(painter.list, c, kArcStart, a, segments + 1, painter.colour(arc_colour),
            arc_colour.a == 0 ? 0.0f : 3.0f);
        painter.list->AddLine(polar(c, a, 4.2f), polar(c, a, 12.0f), painter.colour(mark), 2.0f);
    });
}

// The value row at `value`: the value's text, which a click opens for typing
// into, or the open entry, which Enter stores and Escape or a press outside
// closes. `v` is the normalized value shown.
void value_row(framework::gui::GuiContext& ui, const Painter& painter,
               framework::ParamSetter& setter, const framework::FloatParam& param, bool enabled,
               Rect value, float v, Color mark) {
    const ImGuiID value_id = ImGui::GetID("value");
    const ImGuiID key = entry_key(param.name());
    const std::string* stored = ui.temp_text(key);
    framework::gui::item_room(value.min, value.max);
    if (stored == nullptr) {
        const framework::gui::ItemPress press =
            framework::gui::button_item(value.min, value.max, value_id);
        const Color colour = enabled && press.hovered ? TEXT : knob_value_colour(mark);
        anchored_text(painter, value.center(), kCenter, param.normalized_to_text(v, true),
                      proportional(12.5f), colour);
        focus_ring(value, value_id);
        if (enabled && press.activated) {
            // The field takes focus now, so keys typed before the next frame
            // already reach it; Enter and Escape count from the next frame.
            std::string text = param.normalized_to_text(v, false);
            entry_field(ui, value, text, true);
            ui.set_temp_text(key, std::move(text));
            raise_text_entry_flag();
        }
        return;
    }
    std::string text = *stored;
    const bool field_active = framework::gui::active_item() == ImGui::GetID("##entry");
    entry_field(ui, value, text, !field_active);
    raise_text_entry_flag();
    if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) {
        if (const auto plain = param.text_to_plain(trim(text)))
            typed_gesture(setter, param, *plain);
        ui.remove_temp_text(key);
    } else if (key_pressed(ImGuiKey_Escape) || any_press_outside(value)) {
        ui.remove_temp_text(key);
    } else {
        ui.set_temp_text(key, std::move(text));
    }
}

}  // namespace

KnobColours knob_colours(Color accent, bool enabled, bool has_override) {
    if (enabled) return {accent, TEXT};
    if (has_override) return {with_alpha(accent, 120), TEXT_DIM};
    return {MUTED, TEXT_FAINT};
}

Color knob_value_colour(Color mark) {
    const auto toward = [](std::uint8_t c) {
        const long v =
            std::lround(static_cast<float>(c) + (130.0f - static_cast<float>(c)) * 0.15f);
        return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
    };
    return Color{toward(mark.r), toward(mark.g), toward(mark.b), 255};
}

const std::string* knob_entry(const framework::gui::GuiContext& ui,
                              const framework::FloatParam& param) {
    return ui.temp_text(entry_key(param.name()));
}

KnobResponse knob(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                  const KnobSpec& knob_spec, framework::gui::DrawCache* dial_cache) {
    const framework::FloatParam& param = knob_spec.param;
    // An enabled knob always shows its parameter's own value.
    const bool overridden = !knob_spec.enabled && knob_spec.override_plain.has_value();
    const KnobColours colours = knob_colours(knob_spec.accent, knob_spec.enabled, overridden);
    const std::string name(param.name());
    // The column's rows start at its left edge, wherever the cursor stood.
    ImGui::BeginGroup();
    ImGui::PushID("knob");
    ImGui::PushID(name.c_str());
    const Painter painter{ui, ImGui::GetWindowDrawList()};
    KnobResponse response;

    name_row(painter, name);

    const ImVec2 dial_min = ImGui::GetCursorScreenPos();
    response.dial = Rect{dial_min, ImVec2(dial_min.x + kKnobWidth, dial_min.y + kKnobDialHeight)};
    const ImGuiID dial_id = ImGui::GetID("dial");
    framework::gui::item_room(response.dial.min, response.dial.max);
    const framework::gui::ItemPress dial =
        framework::gui::button_item(response.dial.min, response.dial.max, dial_id);
    response.hovered = dial.hovered;
    response.dragged = dial_input(setter, param, knob_spec.enabled, dial, dial_id);
    const float v = overridden ? param.plain_to_normalized(knob_spec.override_plain.value_or(0.0f))
                               : current_normalized(param);
    draw_dial(ui, painter, response.dial.center(), v, response.dragged || response.hovered, colours,
              dial_cache);
    focus_ring(response.dial, dial_id);

    const ImVec2 value_min = ImGui::GetCursorScreenPos();
    response.value =
        Rect{value_min, ImVec2(value_min.x + kKnobWidth, value_min.y + kKnobValueHeight)};
    value_row(ui, painter, setter, param, knob_spec.enabled, response.value, v, colours.mark);

    if (response.hovered && !dial.held) tooltip(knob_spec.help);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndGroup();
    return response;
}

}  // namespace sorn::editor
