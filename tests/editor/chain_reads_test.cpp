// A snapshot's choice code past the last variant (a snapshot built by hand,
// a code a later version may add) must read the same wherever the editor
// reads it: as the first variant, which is also what the audio makes of it.
// Each view that draws from a choice is drawn with such a code and with the
// first variant, and the frames must be equal to the byte.
#include "sorn/editor/chain_reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "editor_harness.h"
#include "sorn/editor/detector_curves.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/views/flow_diagram.h"
#include "sorn/editor/views/law_view.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/editor/views/residual_view.h"
#include "sorn/editor/views/transfer_view.h"
#include "sorn/plugin/meters/frame_history.h"

namespace sorn::editor {
namespace {

template <class Choice>
Choice code(unsigned value) {
    return static_cast<Choice>(value);
}

TEST(ChainReads, a_code_past_the_last_variant_reads_as_the_first_and_the_others_as_themselves) {
    for (const unsigned v : {0u, 1u, 2u, 3u, 4u, 9u, 255u}) {
        SCOPED_TRACE(v);
        dsp::ChainSettings s;
        s.mode = code<dsp::Mode>(v);
        s.law = code<dsp::Law>(v);
        s.envelope.detector = code<dsp::Detector>(v);
        s.residual.topology = code<dsp::Topology>(v);
        EXPECT_EQ(mode_of(s), v < 2 ? s.mode : dsp::Mode::Saturator);
        EXPECT_EQ(residual_mode(s), v == 1);
        EXPECT_EQ(law_of(s), v < 4 ? s.law : dsp::Law::Tanh);
        EXPECT_EQ(detector_of(s), v < 2 ? s.envelope.detector : dsp::Detector::PeakHold);
        EXPECT_EQ(topology_of(s), v < 3 ? s.residual.topology : dsp::Topology::Single);
    }
}

TEST(ChainReads, an_unknown_detector_simulates_and_shows_as_peak_hold) {
    dsp::EnvelopeSettings peak_hold;
    dsp::EnvelopeSettings unknown;
    unknown.detector = code<dsp::Detector>(7);
    std::optional<DetectorCurves> curves = simulate_detector_curves(peak_hold);
    // The same key: nothing to simulate again.
    EXPECT_FALSE(refresh_detector_curves(curves, unknown));
    const DetectorCurves fresh = simulate_detector_curves(unknown);
    EXPECT_EQ(fresh.curve_50hz, curves->curve_50hz);
    EXPECT_EQ(fresh.curve_2khz, curves->curve_2khz);

    // No live band levels: only the per-band detector has bands.
    plugin::FrameHistory history;
    history.push_back(plugin::MeterFrame{});
    dsp::ChainSettings s;
    s.envelope_on = true;
    s.envelope = unknown;
    EXPECT_FALSE(live_band_levels(s, history).has_value());
}

using Ui = framework::gui::GuiContext;

// Puts a code past the last variant, or the first variant, into s.
void law(dsp::ChainSettings& s, bool unknown) {
    s.law = unknown ? code<dsp::Law>(9) : dsp::Law::Tanh;
}
void mode(dsp::ChainSettings& s, bool unknown) {
    s.mode = unknown ? code<dsp::Mode>(5) : dsp::Mode::Saturator;
}
void topology(dsp::ChainSettings& s, bool unknown) {
    s.mode = dsp::Mode::Residual;
    s.residual.topology = unknown ? code<dsp::Topology>(5) : dsp::Topology::Single;
}

// Each view in a child area of its region, as the layout draws it.
void law_in_place(Ui& ui, const LayoutRegions& r, const dsp::ChainSettings& s) {
    ChildArea area("law", r.law_view);
    law_view(ui, area.rect(), s);
}
void transfer_in_place(Ui& ui, const LayoutRegions& r, const dsp::ChainSettings& s) {
    ChildArea area("transfer", r.transfer);
    transfer_view(ui, area.rect(), plugin::FrameHistory{}, s);
}
void flow_in_place(Ui& ui, const LayoutRegions& r, const dsp::ChainSettings& s) {
    ChildArea area("flow", r.flow);
    MeterDisplayState display;
    flow_diagram(ui, area.rect(), display, plugin::FrameHistory{}, s, 0.0);
}
void residual_in_place(Ui& ui, const LayoutRegions& r, const dsp::ChainSettings& s) {
    ChildArea area("residual", r.residual_view);
    residual_view(ui, area.rect(), s, 48000.0f);
}

struct ViewCase {
    const char* name;
    void (*choice)(dsp::ChainSettings& s, bool unknown);
    void (*draw)(Ui& ui, const LayoutRegions& r, const dsp::ChainSettings& s);
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.name;
}

class UnknownChoice : public ::testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }

    // The frame's bytes with the view drawn, after frames enough for the fonts.
    std::string frame_bytes(bool unknown) {
        dsp::ChainSettings s;
        s.threshold = 0.5;
        s.width = 0.25;
        s.asymmetry = 0.4;  // the law and transfer views add the negative crests
        s.envelope_on = true;
        GetParam().choice(s, unknown);
        const LayoutRegions regions = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
        ui_.settle([&] { GetParam().draw(ui_.ui(), regions, s); });
        return ui_.draw_bytes();
    }

    test::OffscreenUi ui_{1120, 720};
};

TEST_P(UnknownChoice, draws_the_view_of_the_first_variant) {
    const std::string first = frame_bytes(false);
    const std::string unknown = frame_bytes(true);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(unknown == first);
}

INSTANTIATE_TEST_SUITE_P(
    Editor, UnknownChoice,
    ::testing::Values(ViewCase{"law_view", law, law_in_place},
                      ViewCase{"transfer_view_law", law, transfer_in_place},
                      ViewCase{"transfer_view_mode", mode, transfer_in_place},
                      ViewCase{"flow_diagram_mode", mode, flow_in_place},
                      ViewCase{"residual_view_topology", topology, residual_in_place}),
    [](const ::testing::TestParamInfo<ViewCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sorn::editor
