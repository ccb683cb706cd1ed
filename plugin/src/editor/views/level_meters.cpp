/*
 * Draws four vertical meters side by side, two for levels and two for reductions, and turns meter
 * values into bar fractions and text. On each call, level_meters takes the readings from the
 * history, steps the number latches and the bars in the caller's MeterDisplayState, and then draws
 * from that state. Levels grow up from the bottom, reductions hang down from the top.
 */
#include "sorn/editor/views/level_meters.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sorn/editor/readouts.h"
#include "sorn/editor/views/meter_display.h"

namespace sorn::editor {

namespace {

// Indexed by meter number, in the order in which meter_readings returns its four values.
constexpr std::array<const char*, 4> kLabels{"IN", "ENV", "STG", "OUT"};
constexpr std::array<Color, 4> kBarColours{Color{0x7e, 0x7e, 0x7e}, ENVELOPE, STAGE, NEUTRAL};

bool is_level(int meter) {
    return meter == kMeterIn || meter == kMeterOut;
}

}  // namespace

float meter_fraction(int meter, float v) {
    // Levels span −36 to +6 dB, so −15 dB gives 21 / 42 = 0.5; reductions span 0 to 18 dB, so 6 dB
    // gives a third.
    const float n = is_level(meter) ? (v + 36.0f) / 42.0f : v / 18.0f;
    // std::clamp would hand a NaN straight through to the drawing coordinates.
    if (std::isnan(n)) return 0.0f;
    return std::clamp(n, 0.0f, 1.0f);
}

std::array<char, 16> meter_number(int meter, float latched) {
    // Zero-filled so that equal texts make equal arrays: display_at_rest compares all 16 bytes.
    std::array<char, 16> out{};
    if (is_level(meter)) {
        if (latched < -99.0f)
            std::snprintf(out.data(), out.size(), "-\u221e");
        else
            std::snprintf(out.data(), out.size(), "%s", fixed_text(latched, 1).c_str());
    } else {
        const float v = std::max(latched, 0.0f);
        // Smaller values would print as 0.0 behind a minus sign; a NaN also fails this test and
        // reads 0.0.
        if (v >= 0.05f)
            std::snprintf(out.data(), out.size(), "\u2212%.1f", static_cast<double>(v));
        else
            std::snprintf(out.data(), out.size(), "0.0");
    }
    return out;
}

void level_meters(framework::gui::GuiContext& ui, Rect r, MeterDisplayState& display,
                  const plugin::FrameHistory& history) {
    const float dt = frame_dt();
    const std::array<float, 4> readings = meter_readings(history);
    for (std::size_t i = 0; i < 4; ++i)
        display.text[i].step(readings[i], dt);
    step_bars(display, readings, dt);

    Painter painter{ui, ImGui::GetWindowDrawList()};
    painter.list->PushClipRect(r.min, r.max, true);
    painter.list->AddRectFilled(r.min, r.max, painter.colour(CARD), 10.0f);
    painter.list->AddRect(r.min, r.max, painter.colour(CARD_EDGE), 10.0f, 0, 1.0f);

    // 8 units stay free at either side: a width of 216 gives columns of 50, each with a slot 22
    // wide.
    const float column = (r.width() - 16.0f) / 4.0f;
    const float top = r.min.y + 28.0f, bottom = r.max.y - 28.0f;
    const float h = bottom - top;
    for (int i = 0; i < 4; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const float x0 = r.min.x + 8.0f + static_cast<float>(i) * column;
        const Rect slot{ImVec2(x0 + 0.28f * column, top), ImVec2(x0 + 0.72f * column, bottom)};
        const float cx = (slot.min.x + slot.max.x) * 0.5f;
        painter.list->AddRectFilled(slot.min, slot.max, painter.colour(BG), 3.0f);
        anchored_text(painter, ImVec2(cx, r.min.y + 14.0f), kCenter, kLabels[k], semibold(10.5f),
                      TEXT_DIM);

        const float n = meter_fraction(i, display.bar[k]);
        if (n > 0.0f) {
            if (is_level(i))
                painter.list->AddRectFilled(ImVec2(slot.min.x, bottom - n * h), slot.max,
                                            painter.colour(kBarColours[k]), 3.0f);
            else
                painter.list->AddRectFilled(slot.min, ImVec2(slot.max.x, top + n * h),
                                            painter.colour(kBarColours[k]), 3.0f);
        }
        const float m = meter_fraction(i, display.peak[k]);
        if (m > 0.0f) {
            const float y = is_level(i) ? bottom - m * h : top + m * h;
            painter.list->AddLine(ImVec2(slot.min.x, y), ImVec2(slot.max.x, y),
                                  painter.colour(TEXT), 1.5f);
        }
        // The number comes from the latch, so it changes at most twice a second while the bar can
        // move every frame.
        anchored_text(painter, ImVec2(cx, r.max.y - 14.0f), kCenter,
                      meter_number(i, display.text[k].latched).data(), proportional(10.5f), TEXT);
    }
    painter.list->PopClipRect();
}

}  // namespace sorn::editor
