/*
 * Splits the window into fixed regions and draws the editor's body into them. draw_main_layout
 * computes the regions anew on each call from the current window size, takes one settings
 * snapshot, and hands both to the views and cards so that they agree within a frame. Edits go
 * through a ledger frame wrapped around the host setter, and the ledger's end_orphans runs after
 * the last card.
 */
#include "sorn/editor/layout.h"

#include <imgui.h>

#include <algorithm>

#include "editor/cards.h"
#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/gesture_ledger.h"
#include "sorn/editor/gestures.h"
#include "sorn/editor/knob.h"
#include "sorn/editor/state.h"
#include "sorn/editor/views/flow_diagram.h"
#include "sorn/editor/views/level_meters.h"
#include "sorn/editor/views/signal_scope.h"
#include "sorn/editor/views/transfer_view.h"
#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/params/chain_settings_builder.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

namespace {

Rect rect(float left, float top, float right, float bottom) {
    return Rect{ImVec2(left, top), ImVec2(right, bottom)};
}

}  // namespace

LayoutRegions layout_regions(Rect window) {
    const float x0 = window.min.x, y0 = window.min.y, x1 = window.max.x, y1 = window.max.y;
    LayoutRegions r;
    // The middle band gets the window's height less 420, so the window must be taller than that.
    // At 700 high the band is 280 and so is transfer_side; at 800 it is 380, and the transfer
    // view's width stops at 360 while its height follows the band.
    r.band_height = (y1 - 290.0f) - (y0 + 130.0f);
    r.transfer_side = std::min(r.band_height, 360.0f);
    // The 56 is two outer margins of 16 and two gaps of 12. In a window 1056 wide, c = 1000 and
    // the cards span 16 to 351, 363 to 693 and 705 to 1040.
    r.card_width = (x1 - x0) - 56.0f;
    const float s = r.transfer_side, c = r.card_width;

    r.header = rect(x0, y0 + 12.0f, x1, y0 + 56.0f);
    r.flow = rect(x0 + 16.0f, y0 + 66.0f, x1 - 16.0f, y0 + 118.0f);
    // The scope takes the width left over: its right edge stays 12 short of the transfer view,
    // whose side s changes with the window's height.
    r.scope = rect(x0 + 16.0f, y0 + 130.0f, x1 - 172.0f - s, y1 - 290.0f);
    r.transfer = rect(x1 - 160.0f - s, y0 + 130.0f, x1 - 160.0f, y1 - 290.0f);
    r.meters = rect(x1 - 148.0f, y0 + 130.0f, x1 - 16.0f, y1 - 290.0f);
    r.level_card = rect(x0 + 16.0f, y1 - 278.0f, x0 + 16.0f + 0.335f * c, y1 - 16.0f);
    r.envelope_card =
        rect(x0 + 28.0f + 0.335f * c, y1 - 278.0f, x0 + 28.0f + (0.335f + 0.33f) * c, y1 - 16.0f);
    r.stage_card = rect(x0 + 40.0f + (0.335f + 0.33f) * c, y1 - 278.0f, x1 - 16.0f, y1 - 16.0f);

    const Rect& e = r.envelope_card;
    r.envelope_switch = rect(e.max.x - 48.0f, e.min.y + 8.0f, e.max.x - 12.0f, e.min.y + 28.0f);
    const Rect ec = card_content(e);
    r.detector_view = rect(ec.min.x, ec.min.y + 132.0f, ec.max.x, ec.max.y);

    const Rect& st = r.stage_card;
    const Rect sc = card_content(st);
    // Starts 8 to the right of the 84 wide knob column. This area and the knob's overlap
    // residual_view below, so they are alternatives within one card.
    r.law_view = rect(sc.min.x + 92.0f, sc.min.y, sc.max.x, sc.max.y);
    // The one knob of the Saturator card, centred in the column left of the
    // law view rather than leaving the column's lower half empty.
    const float knob_top = std::max(sc.min.y, (sc.min.y + sc.max.y) * 0.5f - 48.0f);
    r.asymmetry_knob = rect(sc.min.x, knob_top, sc.min.x + 84.0f, knob_top + 96.0f);
    r.residual_view = rect(sc.min.x, sc.min.y + 132.0f, sc.max.x, sc.max.y);
    r.residual_warning =
        rect(st.max.x - 150.0f, st.min.y + 7.0f, st.max.x - 12.0f, st.min.y + 27.0f);
    return r;
}

// A row of three needs three widths and two gaps; half of what is left over goes before the first
// knob. If the row is too narrow, the start stays at its left edge and the knobs run past the
// right one.
float knob_row_start(Rect row, int count) {
    if (count <= 0) return row.min.x;
    const float n = static_cast<float>(count);
    const float used = n * kKnobWidth + (n - 1.0f) * kKnobGap;
    return row.min.x + std::max(0.0f, (row.width() - used) * 0.5f);
}

std::optional<BandLevels> live_band_levels(const dsp::ChainSettings& s,
                                           const plugin::FrameHistory& history) {
    // The history test must come before back(), which needs at least one frame.
    if (!s.envelope_on || detector_of(s) != dsp::Detector::PerBand || history.empty())
        return std::nullopt;
    const plugin::MeterFrame& f = history.back();
    return BandLevels{f.low_max, f.mid_max, f.high_max};
}

void draw_main_layout(framework::gui::GuiContext& ui, plugin::ParameterSet& params,
                      framework::ParamSetter& host, EditorState& state, float sample_rate) {
    // Controls below must be given this setter rather than host, so that their edits pass through
    // the ledger.
    GestureLedger::Frame setter(state.gestures, host);
    // The same snapshot the processor builds per block; the header above
    // reads its own parameters.
    const dsp::ChainSettings snapshot = plugin::chain_settings(params);
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 origin = ImGui::GetWindowPos();
    const LayoutRegions regions =
        layout_regions(Rect{origin, ImVec2(origin.x + size.x, origin.y + size.y)});

    // Bypass is tested first and so wins over the Removed listening choice.
    Heard heard = Heard::output;
    if (params.bypass.value())
        heard = Heard::bypassed;
    else if (params.listen_value() == plugin::ListenSource::Removed)
        heard = Heard::removed;
    {
        ChildArea area("flow", regions.flow);
        // A click is applied only after the diagram is drawn, and the snapshot stays as it was
        // taken, so the remaining views still show the settings from before the toggle.
        switch (flow_diagram(ui, area.rect(), state.meter_display, state.history, snapshot,
                             params.drive.plain(), heard)) {
            case FlowClick::envelope: toggle_bool_gesture(setter, params.env_on); break;
            case FlowClick::stage: toggle_mode_gesture(setter, params); break;
            case FlowClick::none: break;
        }
    }
    {
        ChildArea area("scope", regions.scope);
        signal_scope(ui, area.rect(), state.meter_display.scope_scale, state.history, snapshot,
                     heard);
    }
    {
        ChildArea area("transfer", regions.transfer);
        transfer_view(ui, area.rect(), state.history, snapshot);
    }
    {
        // After the flow diagram, which shows the latches up to the last frame.
        ChildArea area("meters", regions.meters);
        level_meters(ui, area.rect(), state.meter_display, state.history);
    }

    const CardFrame frame{ui, params, setter, state, snapshot, regions, sample_rate};
    draw_level_card(frame);
    draw_envelope_card(frame);
    draw_stage_card(frame);
    // Has to follow every control that can carry on an edit in this frame; it gets the host
    // itself, not the wrapped setter.
    state.gestures.end_orphans(host);
}

}  // namespace sorn::editor
