// Every text of the editor, as rendered, stands out from what lies behind it
// by at least 4.5 : 1 (WCAG 2.x AA for small text): the demo playing through
// the processor, the texts found from the draw lists, measured on the pixels.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "editor_harness.h"
#include "frame_readback.h"
#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/theme.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"
#include "sorn/tools/demo_signal.h"

namespace sorn::editor {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const Rgb& c) {
    auto linear = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

// The order of the arguments does not matter. The 0.05 keeps the division defined for black: black
// against white is 1.05 / 0.05 = 21, and two equal colours give 1.
double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What one text measures: the colour behind it (the commonest pixel of its box
// and a margin around it) and its own most covered pixel, one that lies on
// the blend from that background to the text's colour (a curve crossing the
// box is not the text).
struct Measure {
    Rgb background{};
    Rgb text{};
    // How far the text pixel lies from the background towards the full text colour. It stays 0
    // when no pixel qualifies; text then equals background, the ratio is 1 and the text counts as
    // unreadable.
    double coverage = 0;
    double ratio = 0;
};

// Makes two passes over the text's box, widened by 2 and cut to the image: the first finds the
// background, the second the best covered text pixel. The box indexes pixels directly, with no
// scale applied.
Measure measure(const test::OffscreenUi& ui, const test::DrawnText& t) {
    const int x0 = std::max(0, static_cast<int>(std::floor(t.min.x)) - 2);
    const int y0 = std::max(0, static_cast<int>(std::floor(t.min.y)) - 2);
    const int x1 = std::min(ui.width(), static_cast<int>(std::ceil(t.max.x)) + 2);
    const int y1 = std::min(ui.height(), static_cast<int>(std::ceil(t.max.y)) + 2);
    std::map<Rgb, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[ui.pixel(x, y)];
    Measure m;
    int best = -1;
    // On a tie the first colour in map order wins, as only a larger count replaces the best.
    for (const auto& [c, n] : counts) {
        if (n > best) {
            best = n;
            m.background = c;
        }
    }
    // The text at full coverage: its premultiplied colour over the background.
    const double a = static_cast<double>(t.colour >> IM_COL32_A_SHIFT) / 255.0;
    std::array<double, 3> full{};
    // The text's channel is added without multiplying it by alpha, because it already is. A
    // channel of 100 at alpha 128 over a background of 40 gives 100 + 40 × 0.498, about 120.
    for (int k = 0; k < 3; ++k)
        full[k] = static_cast<double>((t.colour >> (8 * k)) & 0xff) + m.background[k] * (1.0 - a);
    m.text = m.background;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgb p = ui.pixel(x, y);
            double lo = 1e9, hi = -1e9;
            for (int k = 0; k < 3; ++k) {
                const double span = full[k] - m.background[k];
                // A channel in which text and background nearly agree cannot be divided by:
                // rounding alone would swing the fraction. Here the pixel only has to stay near
                // the background, and one that doesn't is thrown out through lo.
                if (std::abs(span) < 12) {
                    if (std::abs(p[k] - m.background[k]) > 6 + std::abs(span)) lo = -1e9;
                    continue;
                }
                const double f = (p[k] - m.background[k]) / span;
                lo = std::min(lo, f);
                hi = std::max(hi, f);
            }
            // A blend has the same fraction in each channel. From (40, 40, 40) to (240, 200, 160),
            // pixel (140, 120, 100) gives 0.5 three times and passes; (140, 40, 100) gives 0.5, 0,
            // 0.5 and is rejected for its spread.
            if (lo < -0.05 || hi > 1.1 || hi - lo > 0.2) continue;
            // If no channel had enough span, lo and hi still hold ±1e9 and cancel to 0, so the
            // pixel is never taken as text.
            const double f = (lo + hi) / 2;
            if (f > m.coverage) {
                m.coverage = f;
                m.text = p;
            }
        }
    }
    m.ratio = contrast(m.text, m.background);
    return m;
}

// Call set() first, then play(), which builds the processor and editor and draws, then
// unreadable(), which measures the last frame drawn.
class TextContrast : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_.ok()) << ui_.error();
        clip_ = tools::make_demo_clip();
    }

    // A failed assertion leaves only this helper; the test is marked failed but carries on.
    void set(const char* id, const char* text) {
        framework::Param* p = params_->find(id);
        ASSERT_NE(p, nullptr) << id;
        ASSERT_TRUE(p->set_text(text)) << id << " " << text;
    }

    // The demo through the processor for `frames` editor frames of 1/60 s
    // (none: the editor waits for audio).
    void play(int frames, bool audio = true) {
        processor_ = std::make_unique<plugin::Processor>(params_);
        const framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
        ASSERT_TRUE(processor_->initialize(stereo, framework::BufferConfig{48000.0f, 1, 256}));
        // The editor shares the processor's exchange, so what it meters comes from the blocks
        // processed below.
        editor_ = std::make_unique<SornEditor>(params_, processor_->exchange(), UpdateHooks{});
        editor_->set_open(true);
        ui_.with_gl([&] { editor_->build(ui_.ui(), setter_); });
        std::vector<float> left(256), right(256);
        // Runs on across blocks and frames and wraps at the clip's end, so the demo loops without
        // a jump back at each frame.
        std::size_t at = 0;
        for (int i = 0; i < frames; ++i) {
            for (int b = 0; b < (audio ? 3 : 0); ++b) {  // 768 samples, about 1/60 s
                for (std::size_t k = 0; k < 256; ++k, at = (at + 1) % clip_.left.size()) {
                    left[k] = clip_.left[at];
                    right[k] = clip_.right[at];
                }
                float* channels[] = {left.data(), right.data()};
                framework::AudioBuffer buffer{channels, 2, 256};
                processor_->process(buffer);
            }
            ui_.frame([&] { editor_->draw(ui_.ui()); }, false);
        }
    }

    // Every text below 4.5 : 1, with what it measured.
    std::vector<std::string> unreadable() {
        std::vector<std::string> faults;
        // The veil dims a view whose stage is off, labels and all, on purpose.
        const auto veils = ui_.shapes(with_alpha(BG, 170));
        // Only a text wholly inside one veil is excused; one that juts out is still measured.
        auto veiled = [&](const test::DrawnText& t) {
            return std::any_of(veils.begin(), veils.end(), [&](const test::Shape& v) {
                return t.min.x >= v.min.x && t.max.x <= v.max.x && t.min.y >= v.min.y &&
                       t.max.y <= v.max.y;
            });
        };
        for (const test::DrawnText& t : test::drawn_texts(ui_)) {
            if (veiled(t)) continue;
            const Measure m = measure(ui_, t);
            // A long text is cut to fit, which shortens the message but not the verdict, taken
            // from m.ratio.
            char line[256];
            std::snprintf(line, sizeof line,
                          "\"%s\" at (%.0f, %.0f): #%02x%02x%02x on #%02x%02x%02x, %.2f : 1 "
                          "(coverage %.2f)",
                          t.text.c_str(), static_cast<double>(t.min.x),
                          static_cast<double>(t.min.y), m.text[0], m.text[1], m.text[2],
                          m.background[0], m.background[1], m.background[2], m.ratio, m.coverage);
            if (std::getenv("SORN_CONTRAST_LIST") != nullptr) std::printf("%s\n", line);
            if (m.ratio < 4.5) faults.emplace_back(line);
        }
        return faults;
    }

    // Must stay ahead of setter_, whose initialiser dereferences it: members are initialised in
    // the order declared.
    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    test::OffscreenUi ui_{1120, 720};
    tools::DemoClip clip_;
    std::unique_ptr<plugin::Processor> processor_;
    // Declared after ui_, so it is destroyed before the UI it was built in.
    std::unique_ptr<SornEditor> editor_;
};

struct Setting {
    const char* id;
    const char* text;
};

struct State {
    const char* name;
    std::vector<Setting> settings;
    bool audio = true;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << s.name;
}

class TextContrastIn : public TextContrast, public ::testing::WithParamInterface<State> {};

TEST_P(TextContrastIn, every_text_reads_at_least_4_5_to_1) {
    for (const Setting& s : GetParam().settings)
        set(s.id, s.text);
    // 250 frames of 768 samples are 192000 samples, 4 s at 48 kHz. Without audio five frames are
    // drawn and nothing is processed.
    play(GetParam().audio ? 250 : 5, GetParam().audio);
    const auto faults = unreadable();
    std::string all;
    for (const std::string& f : faults)
        all += "\n  " + f;
    // One assertion after the loop, so a failure lists all the faults of a state together.
    EXPECT_TRUE(faults.empty()) << faults.size() << " texts below 4.5 : 1:" << all;
}

// The state's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Editor, TextContrastIn,
    ::testing::Values(State{"defaults", {}}, State{"per_band", {{"detector", "Per band"}}},
                      State{"residual_cascade",
                            {{"mode", "Residual"}, {"topology", "Cascade"}, {"drive", "4"}}},
                      State{"waiting_for_audio", {}, false},
                      State{"envelope_off_follow_on",
                            {{"env_on", "Off"}, {"out_follow", "On"}, {"asymmetry", "60"}}}),
    [](const ::testing::TestParamInfo<State>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sorn::editor
