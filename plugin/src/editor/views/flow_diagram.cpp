/*
 * Draws the signal chain as four boxes in a row with arrows between them, and reports a click on
 * one of the two middle boxes. flow_nodes first turns the newest meter frame, the settings and the
 * latched readouts into plain node data; flow_diagram then lays out, draws and hit-tests that
 * data. Levels leave flow_nodes unclamped and are limited to 0…1 at drawing time. flow_nodes also
 * advances the over-ceiling readout in the shared display state by dt, so a second call within one
 * frame would step it twice.
 */
#include "sorn/editor/views/flow_diagram.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/readouts.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/editor/widgets.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/plugin/meters/frame_history.h"

namespace sorn::editor {

namespace {

// Pixels between boxes. The arrow takes up 6 to 28 of them, which leaves 6 free on either side; a
// smaller gap needs a shorter arrow.
constexpr float kGap = 34.0f;

void tooltip(const char* text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

}  // namespace

// Moves each channel from the grey base towards the colour: f = 0 gives the grey, f = 1 the colour
// itself. A channel of 200 with base 17 and f = 0.5 gives 108.5, rounded to 109. The clamp comes
// before the cast, since a value outside 0…255 would wrap in eight bits.
Color blend(Color colour, float base, float f) {
    auto mix = [base, f](std::uint8_t c) {
        const long v = std::lround(base + (static_cast<float>(c) - base) * f);
        return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L));
    };
    return Color{mix(colour.r), mix(colour.g), mix(colour.b), 255};
}

std::array<FlowNode, 4> flow_nodes(MeterDisplayState& display, const plugin::FrameHistory& history,
                                   const dsp::ChainSettings& settings, double drive_db, float dt,
                                   Heard heard) {
    // With no frames yet these stay at zero, so the boxes rest at level 0.
    float g = 0.0f, o = 0.0f, s = 0.0f;
    if (!history.empty()) {
        const plugin::MeterFrame& f = history.back();
        g = level_db(f.gain_min);
        const float p = peak_of(f.output_max, f.output_min);
        // The peak is taken relative to the ceiling, so a positive value is the excess above it.
        o = level_db(std::max(p, 0.0f) / ceiling_of(settings));
        s = stage_reduction_db(f.stage_peak, p);
    }
    // Stepped outside the branch above, so the readout keeps moving, fed with 0, while the history
    // is empty.
    display.over_ceiling.step(o, dt);

    std::array<FlowNode, 4> nodes;
    nodes[0].title = "INPUT";
    nodes[0].colour = GREY_MID;
    std::snprintf(nodes[0].subtitle.data(), nodes[0].subtitle.size(), "%s dB drive",
                  signed_text(drive_db, 1).c_str());

    nodes[1].title = "ENVELOPE";
    nodes[1].colour = ENVELOPE;
    // Full at 6 dB of reduction: a gain of -3 dB gives -3 / -6 = 0.5. More than 6 dB goes past 1
    // here.
    nodes[1].level = g / -6.0f;
    nodes[1].active = settings.envelope_on;
    if (settings.envelope_on)
        std::snprintf(nodes[1].subtitle.data(), nodes[1].subtitle.size(), "%s dB",
                      reduction_text(display.text[kMeterEnv].latched, 1).c_str());
    else
        std::snprintf(nodes[1].subtitle.data(), nodes[1].subtitle.size(), "off");

    nodes[2].title = residual_mode(settings) ? "RESIDUAL" : "SATURATOR";
    nodes[2].colour = STAGE;
    // Half the range of the envelope box: 3 dB of stage reduction already lights it fully.
    nodes[2].level = s / 3.0f;
    // An excess over the ceiling takes the place of the reduction text. The small margin keeps a
    // tiny remainder from switching the wording.
    if (display.over_ceiling.latched > 0.005f)
        std::snprintf(nodes[2].subtitle.data(), nodes[2].subtitle.size(),
                      "+%.1f dB over the ceiling",
                      static_cast<double>(display.over_ceiling.latched));
    else
        std::snprintf(nodes[2].subtitle.data(), nodes[2].subtitle.size(), "%s dB",
                      reduction_text(display.text[kMeterStg].latched, 1).c_str());

    nodes[3].title = "OUTPUT";
    nodes[3].colour = NEUTRAL;
    const float out = display.text[kMeterOut].latched;
    // Readings under -99 dBFS are shown as minus infinity instead of a number.
    if (out < -99.0f)
        std::snprintf(nodes[3].subtitle.data(), nodes[3].subtitle.size(), "-\u221e dBFS");
    else
        std::snprintf(nodes[3].subtitle.data(), nodes[3].subtitle.size(), "%s dBFS",
                      fixed_text(out, 1).c_str());
    // A note overwrites the dBFS text written just above. A string_view carries no terminator, so
    // at most size - 1 characters are copied and the zero is added by hand.
    if (const std::string_view note = heard_note(heard); !note.empty()) {
        const std::size_t n = std::min(note.size(), nodes[3].subtitle.size() - 1);
        std::copy_n(note.data(), n, nodes[3].subtitle.data());
        nodes[3].subtitle[n] = '\0';
        nodes[3].note = true;
    }
    return nodes;
}

// Returns the box pressed in this frame, or none. Works in immediate mode: the nodes are rebuilt,
// and the boxes submitted as items, on every call.
FlowClick flow_diagram(framework::gui::GuiContext& ui, Rect r, MeterDisplayState& display,
                       const plugin::FrameHistory& history, const dsp::ChainSettings& settings,
                       double drive_db, Heard heard) {
    const auto nodes = flow_nodes(display, history, settings, drive_db, frame_dt(), heard);
    Painter painter{ui, ImGui::GetWindowDrawList()};
    // Four boxes and three gaps fill the rectangle exactly: a width of 502 gives (502 - 102) / 4 =
    // 100 per box.
    const float w = (r.width() - 3.0f * kGap) / 4.0f;
    // The vertical middle of the row, not its height; text, dots and arrows hang on it.
    const float h = (r.min.y + r.max.y) * 0.5f;
    FlowClick click = FlowClick::none;

    for (int i = 0; i < 4; ++i) {
        const FlowNode& node = nodes[static_cast<std::size_t>(i)];
        const float left = r.min.x + static_cast<float>(i) * (w + kGap);
        const Rect box{ImVec2(left, r.min.y), ImVec2(left + w, r.max.y)};

        // The index on the ID stack keeps the four "box" items apart. The finished id is a hash,
        // so the stack can be popped before it is used.
        ImGui::PushID("flow");
        ImGui::PushID(i);
        const ImGuiID id = ImGui::GetID("box");
        ImGui::PopID();
        ImGui::PopID();
        const framework::gui::ItemPress press = framework::gui::button_item(box.min, box.max, id);
        const bool hovered = press.hovered, activated = press.activated;

        // NaN is caught first because std::clamp would let it through, and lround has no defined
        // result for it.
        const float level = std::isnan(node.level) ? 0.0f : std::clamp(node.level, 0.0f, 1.0f);
        painter.list->AddRectFilled(
            box.min, box.max,
            painter.colour(blend(node.colour, 17.0f, std::clamp(0.55f * level, 0.0f, 1.0f))),
            10.0f);
        const Color outline =
            node.active ? blend(node.colour, 32.0f, std::clamp(0.65f * level + 0.35f, 0.0f, 1.0f))
                        : CARD_EDGE;
        // A stroke of width t centred t/2 inside the edge lies wholly inside it.
        const float thickness = (i == 1 && hovered) ? 2.0f : 1.0f;
        // AddRect itself moves its path about half a pixel inwards, hence the 0.5 taken off: a 1
        // px stroke needs no inset, a 2 px stroke needs 0.5.
        const float inset = thickness * 0.5f - 0.5f;
        painter.list->AddRect(ImVec2(box.min.x + inset, box.min.y + inset),
                              ImVec2(box.max.x - inset, box.max.y - inset), painter.colour(outline),
                              10.0f, 0, thickness);

        anchored_text(painter, ImVec2(left + 14.0f, h - 8.0f), kLeftCenter, node.title,
                      semibold(12.0f), node.active ? TEXT : TEXT_FAINT);
        // One channel stands for all three, so TEXT and TEXT_DIM are treated as greys. The
        // subtitle brightens from one to the other as the level rises.
        const float dim = TEXT_DIM.r;
        const auto grey = static_cast<std::uint8_t>(
            std::lround(dim + (static_cast<float>(TEXT.r) - dim) * level));
        anchored_text(painter, ImVec2(left + 14.0f, h + 9.0f), kLeftCenter, node.subtitle.data(),
                      proportional(12.0f),
                      node.note     ? node.colour
                      : node.active ? Color{grey, grey, grey, 255}
                                    : TEXT_FAINT);

        // An active node keeps 30% of its colour at level 0, so it still differs from one that is
        // switched off.
        const Color dot =
            node.active ? blend(node.colour, 32.0f, std::clamp(0.7f * level + 0.3f, 0.0f, 1.0f))
                        : CARD_EDGE;
        painter.list->AddCircleFilled(ImVec2(box.max.x - 16.0f, h), 5.0f, painter.colour(dot));
        focus_ring(box, id);

        if (i < 3) {
            const ImU32 line = painter.colour(LINE);
            painter.list->AddLine(ImVec2(box.max.x + 6.0f, h), ImVec2(box.max.x + 26.0f, h), line,
                                  1.5f);
            // The head starts at 21, before the line ends at 26, so the two overlap and no seam
            // shows.
            painter.list->AddTriangleFilled(ImVec2(box.max.x + 28.0f, h),
                                            ImVec2(box.max.x + 21.0f, h - 4.5f),
                                            ImVec2(box.max.x + 21.0f, h + 4.5f), line);
        }

        // The input and output boxes are items too, but a press on them leaves the result at none.
        if (i == 1) {
            if (hovered) tooltip("Click to switch the envelope limiter on or off");
            if (activated) click = FlowClick::envelope;
        } else if (i == 2) {
            if (hovered) tooltip("Click to switch between the saturator and the residual stage");
            if (activated) click = FlowClick::stage;
        }
    }
    return click;
}

}  // namespace sorn::editor
