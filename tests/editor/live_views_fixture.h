#pragma once
// The live views drawn as the layout draws them at 1120 × 720: each in the
// child area of its region, with meter frames put straight into the
// history, and the frame time under the test's control.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <memory>

#include "editor_harness.h"
#include "frame_readback.h"
#include "sorn/dsp/chain_settings.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/meters/meter_frame.h"

namespace sorn::test {

inline const editor::Rect kFlowRegion{ImVec2(16, 66), ImVec2(1104, 118)};
inline const editor::Rect kScopeRegion{ImVec2(16, 130), ImVec2(648, 430)};
inline const editor::Rect kTransferRegion{ImVec2(660, 130), ImVec2(960, 430)};
inline const editor::Rect kMetersRegion{ImVec2(972, 130), ImVec2(1104, 430)};

// A frame of a symmetric signal: input, stage input and output peaks, the
// envelope's gain and the output gain.
inline plugin::MeterFrame signal_frame(float input, float stage, float output, float gain = 1.0f,
                                       float output_gain = 1.0f) {
    plugin::MeterFrame f;
    f.input_min = -input;
    f.input_max = input;
    f.stage_peak = stage;
    f.output_min = -output;
    f.output_max = output;
    f.gain_min = gain;
    f.output_gain = output_gain;
    return f;
}

inline float db(float v) {
    return std::pow(10.0f, v / 20.0f);
}

class LiveViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_.ok()) << ui_.error();
        // Threshold 0.5 and ceiling 1.0: easy numbers for the geometry.
        settings_.threshold = 0.5;
        settings_.width = 0.5;
        settings_.envelope_on = true;
        // Fonts and sizes in place before anything is measured; then the
        // views start from a fresh state, as a new instance's do.
        ui_.settle([] {});
    }

    // The view drawn as the layout draws it: in a ChildArea of its region.
    void in_region(editor::Rect r, const char* id, const std::function<void()>& view) {
        editor::ChildArea area(id, r);
        view();
    }

    void push(const plugin::MeterFrame& f, int count = 1) {
        for (int i = 0; i < count; ++i)
            history_.push_back(f);
    }

    std::vector<DrawnText> texts() { return drawn_texts(ui_); }

    // What the live views read and keep, as the editor's state holds them.
    plugin::FrameHistory history_;
    editor::MeterDisplayState display_;
    dsp::ChainSettings settings_;
    OffscreenUi ui_{1120, 720};
};

}  // namespace sorn::test
