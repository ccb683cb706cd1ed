/*
 * Draws the editor's Level, Envelope and Saturator or Residual cards and wires their controls to
 * the parameters. Each card function frames itself with section_card, usually places its contents
 * at fixed offsets from the rectangle that returns, and takes larger pieces such as the views from
 * the layout regions. Which controls and views appear is decided by the frame's snapshot, while
 * edits go out through the frame's setter. Curves, meter history and cached drawings live in the
 * editor state, so they carry over from one frame to the next.
 */
#include "editor/cards.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/chain_reads.h"
#include "sorn/editor/gestures.h"
#include "sorn/editor/knob.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/readouts.h"
#include "sorn/editor/state.h"
#include "sorn/editor/views/detector_view.h"
#include "sorn/editor/views/law_view.h"
#include "sorn/editor/views/residual_view.h"
#include "sorn/editor/widgets.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

namespace {

constexpr std::string_view kFollowHelp =
    "The output volume is minus the buffer: the ceiling comes out where the threshold is";
constexpr std::string_view kEnvelopeHelp = "Off: the stage alone does the limiting";
constexpr std::string_view kWarning = "⚠ ceiling not held";
constexpr std::string_view kWarningHelp =
    "The low-pass delays the correction: bass can overshoot the ceiling, treble passes almost "
    "whole";
// The envelope and residual cards spell this height out in their row rectangles (32 to 128 is 96),
// so a change here has to be made there too.
constexpr float kKnobRowHeight = 96.0f;

Rect rect(float left, float top, float right, float bottom) {
    return Rect{ImVec2(left, top), ImVec2(right, bottom)};
}

// Knobs side by side, one gap apart, the row centred in its width.
void knob_row(const CardFrame& f, std::string_view id, Rect row,
              std::initializer_list<KnobSpec> knobs) {
    // The row's area stays open until the function returns, so each knob's own area nests inside
    // it.
    ChildArea area(id, row);
    const float step = kKnobWidth + kKnobGap;
    float x = knob_row_start(row, static_cast<int>(knobs.size()));
    for (const KnobSpec& k : knobs) {
        ChildArea column(k.param.name(),
                         rect(x, row.min.y, x + kKnobWidth, row.min.y + kKnobRowHeight));
        // The dial's stored drawing is looked up by the parameter's address, not by its place in
        // the row, so it stays with its knob when a row changes its set of knobs.
        knob(f.ui, f.setter, k, &f.state.drawings.dial(&k.param));
        x += step;
    }
}

// The parameter's name serves both as the area's id and as the key for the segment descriptions,
// so renaming a parameter affects both.
void selector(const CardFrame& f, const framework::ChoiceParam& param, Rect r, Color fill) {
    ChildArea area(param.name(), r);
    segmented_selector(f.ui, f.setter, param, r.width(), fill, selector_descriptions(param.name()));
}

void toggle(const CardFrame& f, const framework::BoolParam& param, Rect r, Color on,
            std::string_view help) {
    ChildArea area(param.name(), r);
    toggle_switch(f.ui, f.setter, param, on, help);
}

}  // namespace

void draw_level_card(const CardFrame& f) {
    const Painter painter{f.ui, ImGui::GetWindowDrawList()};
    const Rect c = section_card(painter, f.regions.level_card, "Level", NEUTRAL);
    const plugin::ParameterSet& p = f.params;

    // "Follow buffer" and the Buffer value come from the parameters directly.
    const bool follow = p.out_follow.value();
    // While Output follows, its knob is given minus the Buffer value to show: a Buffer of 6 gives
    // -6. The parameter itself is not written here, so its own value is back once following is
    // switched off.
    knob_row(f, "level-knobs", rect(c.min.x, c.min.y, c.max.x, c.min.y + kKnobRowHeight),
             {{p.drive, knob_help::kDrive, NEUTRAL},
              {p.threshold, knob_help::kThreshold, NEUTRAL},
              {p.buffer, knob_help::kBuffer, ACCENT},
              {p.output, follow ? knob_help::kOutputFollowing : knob_help::kOutput, NEUTRAL,
               !follow, follow ? std::optional<float>(-p.buffer.plain()) : std::nullopt}});

    selector(f, f.params.law, rect(c.min.x, c.min.y + 104.0f, c.max.x, c.min.y + 130.0f), STAGE);

    const LevelReadouts texts = level_readouts(f.snapshot, f.params);
    const FontId label = proportional(12.0f);
    anchored_text(painter, ImVec2(c.min.x, c.min.y + 152.0f), kLeftCenter, "Untouched up to", label,
                  TEXT_DIM);
    anchored_text(painter, ImVec2(c.max.x, c.min.y + 152.0f), kRightCenter, texts.untouched,
                  semibold(12.0f), TEXT);
    anchored_text(painter, ImVec2(c.min.x, c.min.y + 172.0f), kLeftCenter, "Ceiling", label,
                  TEXT_DIM);
    // The rectangle of the drawn text is kept because the value is right-aligned: its left edge
    // moves with its length, and the next text is placed 8 points left of that edge.
    const Rect ceiling = anchored_text(painter, ImVec2(c.max.x, c.min.y + 172.0f), kRightCenter,
                                       texts.ceiling, semibold(12.0f), ENVELOPE_LIGHT);
    anchored_text(painter, ImVec2(ceiling.min.x - 8.0f, c.min.y + 172.0f), kRightCenter,
                  texts.at_output, proportional(11.0f), TEXT_DIM);

    anchored_text(painter, ImVec2(c.min.x, c.min.y + 192.0f), kLeftCenter,
                  "Output follows the buffer", label, TEXT_DIM);
    // The switch is 18 points high, from 183 to 201, which centres it on its label at 192.
    toggle(f, f.params.out_follow,
           rect(c.max.x - 34.0f, c.min.y + 183.0f, c.max.x, c.min.y + 201.0f), NEUTRAL,
           kFollowHelp);
}

void draw_envelope_card(const CardFrame& f) {
    const Painter painter{f.ui, ImGui::GetWindowDrawList()};
    const Rect c = section_card(painter, f.regions.envelope_card, "Envelope", ENVELOPE);
    const plugin::ParameterSet& p = f.params;
    const bool on = f.snapshot.envelope_on;

    toggle(f, f.params.env_on, f.regions.envelope_switch, ENVELOPE, kEnvelopeHelp);
    // The selector takes the card's width up to 240 points: a 200-point card gives 200, a
    // 300-point one 240. With the envelope off only its colour changes; it is still drawn and
    // still gets the setter.
    selector(f, f.params.detector,
             rect(c.min.x, c.min.y, c.min.x + std::min(c.width(), 240.0f), c.min.y + 26.0f),
             on ? ENVELOPE_LIGHT : MUTED);

    const Rect row = rect(c.min.x, c.min.y + 32.0f, c.max.x, c.min.y + 128.0f);
    // The per-band detector is set by a number of periods, so that one knob takes the place of
    // Hold and Release.
    if (detector_of(f.snapshot) == dsp::Detector::PerBand) {
        knob_row(f, "envelope-knobs", row,
                 {{p.attack, knob_help::kAttack, ENVELOPE, on},
                  {p.periods, knob_help::kPeriods, ENVELOPE, on}});
    } else {
        knob_row(f, "envelope-knobs", row,
                 {{p.attack, knob_help::kAttack, ENVELOPE, on},
                  {p.hold, knob_help::kHold, ENVELOPE, on},
                  {p.release, knob_help::kRelease, ENVELOPE, on}});
    }

    {
        ChildArea area("detector-view", f.regions.detector_view);
        // This must come before the view, which dereferences the optional curves. It simulates
        // again only when the detector, attack, hold, release or periods differ from the stored
        // ones, and the frame waits while it does.
        refresh_detector_curves(f.state.detector_curves, f.snapshot.envelope);
        std::optional<std::array<float, 3>> bands;
        // Without live levels the optional stays empty and the view is told so, rather than being
        // given zeros.
        if (const auto b = live_band_levels(f.snapshot, f.state.history))
            bands = std::array<float, 3>{b->low, b->mid, b->high};
        detector_view(f.ui, area.rect(), *f.state.detector_curves, bands,
                      static_cast<float>(f.snapshot.threshold), &f.state.drawings.detector);
    }
    // The view beneath was refreshed and drawn regardless of the switch, so its curves already
    // match the settings when the envelope comes back on.
    if (!on) {
        veil(painter, f.regions.detector_view);
    }
}

void draw_stage_card(const CardFrame& f) {
    const Painter painter{f.ui, ImGui::GetWindowDrawList()};
    const Rect& outer = f.regions.stage_card;
    const plugin::ParameterSet& p = f.params;

    // The saturator's contents sit entirely in layout regions, so the content rectangle from
    // section_card is not needed in this branch.
    if (mode_of(f.snapshot) == dsp::Mode::Saturator) {
        section_card(painter, outer, "Saturator", STAGE);
        knob_row(f, "saturator-knobs", f.regions.asymmetry_knob,
                 {{p.asymmetry, knob_help::kAsymmetry, STAGE}});
        ChildArea area("law-view", f.regions.law_view);
        // The view returns a law only when one was chosen in it. That choice edits the same
        // parameter as the Level card's selector, so the two stay in step.
        if (const auto law = law_view(f.ui, area.rect(), f.snapshot, &f.state.drawings.law))
            set_choice_gesture(f.setter, f.params.law, static_cast<std::uint32_t>(*law));
        return;
    }

    const Rect c = section_card(painter, outer, "Residual", STAGE);
    {
        // Always shown in this mode: the low-pass lets bass overshoot.
        const Rect& hover = f.regions.residual_warning;
        // The warning is plain text without an ImGui item of its own, so it gets an id and a hover
        // rectangle from the layout. The text is placed from the card's corner instead, so moving
        // one means moving the other.
        const ImGuiID id = ImGui::GetID("ceiling-warning");
        const bool hovered = framework::gui::hover_item(hover.min, hover.max, id);
        anchored_text(painter, ImVec2(outer.max.x - 14.0f, outer.min.y + 17.0f), kRightCenter,
                      kWarning, proportional(11.5f), ENVELOPE_LIGHT);
        if (hovered) tooltip(kWarningHelp);
    }

    selector(f, f.params.topology,
             rect(c.min.x, c.min.y, c.min.x + std::min(c.width(), 240.0f), c.min.y + 26.0f), STAGE);

    const Rect row = rect(c.min.x, c.min.y + 32.0f, c.max.x, c.min.y + 128.0f);
    // The second cutoff and the step are offered only for the cascade; the other topology uses the
    // first cutoff alone.
    if (topology_of(f.snapshot) == dsp::Topology::Cascade) {
        knob_row(f, "residual-knobs", row,
                 {{p.cutoff1, knob_help::kCutoff, STAGE},
                  {p.cutoff2, knob_help::kCutoff2, STAGE},
                  {p.step, knob_help::kStep, STAGE}});
    } else {
        knob_row(f, "residual-knobs", row, {{p.cutoff1, knob_help::kCutoff, STAGE}});
    }

    {
        ChildArea area("residual-view", f.regions.residual_view);
        residual_view(f.ui, area.rect(), f.snapshot, f.sample_rate, &f.state.drawings.residual);
    }

    // The note shares the selector's row: 13 is the middle of its 26-point height, and the text is
    // aligned to the right edge.
    if (const auto note = cascade_note(f.snapshot, f.params)) {
        anchored_text(painter, ImVec2(c.max.x, c.min.y + 13.0f), kRightCenter, *note,
                      proportional(11.0f), TEXT_DIM);
    }
}

}  // namespace sorn::editor
