/*
 * Checks the palette arithmetic, the drawing helpers and text scaling, from pure colour functions
 * up to painted pixels. Colours pass through with_alpha, which premultiplies them, and to_imgui,
 * which packs them for the draw lists; the pixel tests read the rendered image back and compare it
 * with the expected blend. The offscreen tests draw inside settle and read rectangles, shapes and
 * pixels only after it returns. The scale test uses a bare GuiContext and looks at text boxes and
 * font sizes alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <string>

#include "colour_print.h"
#include "editor_harness.h"
#include "sorn/editor/painter.h"
#include "sorn/editor/theme.h"

namespace sorn::editor {
namespace {

struct AlphaCase {
    Color in;
    std::uint8_t alpha;
    Color out;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// row. The int conversion keeps the 8-bit alpha from being printed as a character.
void PrintTo(const AlphaCase& c, std::ostream* os) {
    PrintTo(c.in, os);
    *os << " at alpha " << int{c.alpha} << " gives ";
    PrintTo(c.out, os);
}

class WithAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(WithAlpha, premultiplies_in_linear_light) {
    const AlphaCase& c = GetParam();
    EXPECT_EQ(with_alpha(c.in, c.alpha), c.out);
}

// The scaling happens on linear values, which are then encoded again as sRGB. White at alpha 128
// is 0.502 in linear light, which encodes to 188; scaling the encoded byte would give 128. The
// sRGB knee lies near 10.3, so 10 takes the linear segment and 11 the power curve.
INSTANTIATE_TEST_SUITE_P(
    Palette, WithAlpha,
    ::testing::Values(AlphaCase{BG, 170, Color{5, 5, 5, 170}},  // the veil
                      AlphaCase{STAGE, 255, STAGE},             // opaque is unchanged
                      AlphaCase{TEXT, 255, TEXT},
                      AlphaCase{ACCENT, 0, Color{0, 0, 0, 0}},  // transparent black
                      AlphaCase{Color{255, 255, 255, 255}, 128, Color{188, 188, 188, 128}},
                      AlphaCase{Color{10, 11, 0, 255}, 255,
                                Color{10, 11, 0, 255}},  // both sides of the knee
                      AlphaCase{ENVELOPE, 64, Color{114, 20, 20, 64}}));

TEST(ToImgui, hands_the_premultiplied_bytes_on_unchanged) {
    EXPECT_EQ(to_imgui(STAGE), IM_COL32(0xe8, 0xa4, 0x40, 255));
    EXPECT_EQ(to_imgui(Color{0, 0, 0, 0}), 0u);
    // A channel above its alpha stays: the renderer blends premultiplied.
    EXPECT_EQ(to_imgui(with_alpha(STAGE, 110)), IM_COL32(159, 111, 41, 110));
}

// The text colours were lightened to read at 4.5 : 1; they must keep the
// palette's order and hues.
TEST(Palette, text_colours_keep_their_order_and_hues) {
    // A higher contrast against BG means a more prominent text, so the order is faint, dim, full.
    EXPECT_LT(contrast_ratio(TEXT_FAINT, BG), contrast_ratio(TEXT_DIM, BG));
    EXPECT_LT(contrast_ratio(TEXT_DIM, BG), contrast_ratio(TEXT, BG));
    for (const Color grey : {TEXT_FAINT, TEXT_DIM}) {
        EXPECT_EQ(grey.r, grey.g);
        EXPECT_EQ(grey.g, grey.b);
    }
    // ENVELOPE's hue, lighter: green and blue equal, red above them.
    EXPECT_EQ(ENVELOPE_LIGHT.g, ENVELOPE_LIGHT.b);
    EXPECT_GT(ENVELOPE_LIGHT.r, ENVELOPE_LIGHT.g);
    // Pins the reason for two reds: ENVELOPE itself stays under 4.5 on CARD, and only the lighter
    // one reaches it. Brightening ENVELOPE past that ratio fails the next check.
    EXPECT_GE(contrast_ratio(ENVELOPE_LIGHT, CARD), 4.5);
    EXPECT_LT(contrast_ratio(ENVELOPE, CARD), 4.5);
    // One background for each answer: the dark BG is chosen on STAGE, the light TEXT on MUTED.
    EXPECT_EQ(readable_on(STAGE), BG);
    EXPECT_EQ(readable_on(MUTED), TEXT);
}

class ThemeFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }
    test::OffscreenUi ui_{300, 120};
};

TEST_F(ThemeFrames, fonts_arrive_from_the_next_frame_with_both_families) {
    // This has to be asked before any frame has run, because a single frame is enough to bring the
    // family in.
    EXPECT_FALSE(ui_.ui().has_family(kSemiboldFamily));
    ui_.frame([] {});
    EXPECT_TRUE(ui_.ui().has_family(kSemiboldFamily));
    EXPECT_TRUE(ui_.ui().has_family(framework::gui::kProportional));
}

TEST_F(ThemeFrames, anchored_text_places_its_box_by_the_anchor) {
    Rect left, right, centre, empty;
    ui_.settle([&] {
        Painter p{ui_.ui(), ImGui::GetWindowDrawList()};
        // All three calls share the point (100, 50): the left anchor starts the box there, the
        // right anchor ends it there and the centre anchor straddles it.
        left = anchored_text(p, ImVec2(100, 50), kLeftCenter, "SORN", semibold(26), TEXT);
        right = anchored_text(p, ImVec2(100, 50), kRightCenter, "SORN", semibold(26), TEXT);
        centre = anchored_text(p, ImVec2(100, 50), kCenter, "SORN", semibold(26), TEXT);
        empty = anchored_text(p, ImVec2(10, 10), Anchor{HAlign::left, VAlign::top}, "",
                              proportional(11), TEXT);
    });
    EXPECT_FLOAT_EQ(left.min.x, 100.0f);
    EXPECT_FLOAT_EQ(right.max.x, 100.0f);
    EXPECT_FLOAT_EQ(centre.center().x, 100.0f);
    EXPECT_FLOAT_EQ(left.center().y, 50.0f);
    // The box is as high as the font size, not as the visible letters.
    EXPECT_FLOAT_EQ(left.height(), 26.0f);
    EXPECT_GT(left.width(), 40.0f);
    EXPECT_FLOAT_EQ(left.width(), right.width());
    // An empty string still returns a box, with no width, so callers can lay out from it.
    EXPECT_FLOAT_EQ(empty.width(), 0.0f);
}

TEST_F(ThemeFrames, the_warning_sign_comes_from_the_fallback_not_a_missing_glyph_box) {
    ui_.settle([] {});
    // The lookups below run outside a frame, so they need a scope on this UI's own ImGui context.
    framework::gui::ContextScope scope(ui_.ui().imgui());
    for (const char* family : {framework::gui::kProportional, kSemiboldFamily}) {
        ImFont* font = ui_.ui().font(family, 11.5f);
        ASSERT_NE(font, nullptr);
        // FindGlyph would hand back the substitute glyph and hide a gap; this variant returns null
        // instead. U+26A0 is the warning sign.
        const ImFontGlyph* warning = font->FindGlyphNoFallback(0x26A0);
        ASSERT_NE(warning, nullptr) << family;
        // A glyph can be present and still have nothing to paint, so its visibility is checked as
        // well.
        EXPECT_TRUE(warning->Visible);
        for (char32_t c : {U'→', U'↑', U'−', U'·', U'²', U'⁴', U'¼', U'√', U'∞'})
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << static_cast<int>(c);
    }
}

TEST_F(ThemeFrames, section_card_paints_card_dot_and_title_and_returns_the_content) {
    Rect content;
    const Rect r{ImVec2(20, 10), ImVec2(280, 110)};
    ui_.settle([&] {
        Painter p{ui_.ui(), ImGui::GetWindowDrawList()};
        content = section_card(p, r, "Saturator", STAGE);
    });
    // The content is inset by 12 at the left and right, 32 at the top and 10 at the bottom: 20 +
    // 12, 10 + 32, 280 - 12 and 110 - 10.
    EXPECT_FLOAT_EQ(content.min.x, 32.0f);
    EXPECT_FLOAT_EQ(content.min.y, 42.0f);
    EXPECT_FLOAT_EQ(content.max.x, 268.0f);
    EXPECT_FLOAT_EQ(content.max.y, 100.0f);
    EXPECT_EQ(ui_.pixel(150, 80), test::rgb(CARD));
    EXPECT_EQ(ui_.pixel(150, 10), test::rgb(CARD_EDGE));  // the stroke lies inside the edge
    EXPECT_EQ(ui_.pixel(36, 27), test::rgb(STAGE));       // the accent dot
    const auto dots = ui_.shapes(STAGE);
    ASSERT_EQ(dots.size(), 1u);
    // The dot's centre lies 16 points right of the card's left edge, 20 + 16.
    EXPECT_NEAR(dots[0].center().x, 36.0f, 0.01);
    EXPECT_NEAR(dots[0].width(), 7.0f, 0.05);
}

TEST_F(ThemeFrames, the_veil_darkens_what_lies_under_it) {
    ui_.settle([&] {
        Painter p{ui_.ui(), ImGui::GetWindowDrawList()};
        p.list->AddRectFilled(ImVec2(0, 0), ImVec2(300, 120), to_imgui(TEXT));
        veil(p, Rect{ImVec2(50, 20), ImVec2(250, 100)});
    });
    // BG at 170 over TEXT, as a premultiplied blend: 5 + 234 · 85 / 255.
    const auto v = ui_.pixel(150, 60);
    // 255 - 170 leaves 85, a third of the background: 5 + 78 = 83.
    EXPECT_NEAR(v[0], 5 + 234 * 85 / 255.0, 1.0);
    // x 20 lies left of the veil, which starts at 50, so the backdrop must be untouched there.
    EXPECT_EQ(ui_.pixel(20, 60), test::rgb(TEXT));
}

// The translucent colours of the views, each over what lies behind it, as a
// premultiplied blend in sRGB space paints them: c + background · (1 − a).
struct Translucent {
    const char* element;
    Color colour;
    std::uint8_t alpha;
    Color background;
    // The opaque result on screen. In the Series row STAGE at 110 has a red of 159 and BG adds
    // about 5 through the remaining 145/255, which gives 164, or 0xa4.
    Color expected;
};

void PrintTo(const Translucent& c, std::ostream* os) {
    *os << c.element;
}

class TranslucentPixels : public ::testing::TestWithParam<Translucent> {
protected:
    void SetUp() override { ASSERT_TRUE(ui_.ok()) << ui_.error(); }
    test::OffscreenUi ui_{300, 120};
};

// Compares the colour channels only, since the pixel read back carries no alpha.
void expect_near(std::array<std::uint8_t, 3> got, Color want, int tolerance, const char* what) {
    EXPECT_NEAR(got[0], want.r, tolerance) << what;
    EXPECT_NEAR(got[1], want.g, tolerance) << what;
    EXPECT_NEAR(got[2], want.b, tolerance) << what;
}

TEST_P(TranslucentPixels, fill_line_and_text_paint_the_premultiplied_blend) {
    const Translucent& t = GetParam();
    // The alpha is applied once, here; fill, line and text all receive the same premultiplied
    // colour.
    const Color c = with_alpha(t.colour, t.alpha);
    ui_.settle([&] {
        Painter p{ui_.ui(), ImGui::GetWindowDrawList()};
        p.list->AddRectFilled(ImVec2(0, 0), ImVec2(300, 120), p.colour(t.background));
        p.list->AddRectFilled(ImVec2(10, 10), ImVec2(60, 50), p.colour(c));
        // The slight slopes make the line's edges cross pixel rows, which yields many degrees of
        // coverage.
        const ImVec2 line[] = {ImVec2(10, 90), ImVec2(150, 84), ImVec2(290, 92)};
        p.list->AddPolyline(line, 3, p.colour(c), 0, 2.0f);
        anchored_text(p, ImVec2(80, 30), kLeftCenter, "ceiling", semibold(26), c);
    });
    expect_near(ui_.pixel(35, 30), t.expected, 2, "fill");

    // Anti-aliased edges lie between the background and the colour: ImGui's
    // fringes must not add light of their own.
    const std::array<int, 3> lo{t.background.r, t.background.g, t.background.b};
    const std::array<int, 3> hi{t.expected.r, t.expected.g, t.expected.b};
    // Scans a region, end coordinates excluded, and returns the highest value of each channel. A
    // channel further than 2 outside the span from background to blend counts as a failure. The
    // span is ordered with min and max because a blend can be darker than its background.
    auto brightest_between = [&](int x0, int y0, int x1, int y1, const char* what) {
        std::array<int, 3> brightest{0, 0, 0};
        int outside = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const auto v = ui_.pixel(x, y);
                for (int k = 0; k < 3; ++k) {
                    if (v[k] < std::min(lo[k], hi[k]) - 2 || v[k] > std::max(lo[k], hi[k]) + 2)
                        ++outside;
                    brightest[k] = std::max(brightest[k], static_cast<int>(v[k]));
                }
            }
        }
        EXPECT_EQ(outside, 0) << what;
        return brightest;
    };
    // Rows 70 to 109 hold only the line, and the text region starts at x 78, past the fill's edge
    // at 60.
    brightest_between(0, 70, 300, 110, "line");
    const auto text = brightest_between(78, 10, 300, 52, "text");
    // The glyphs' cores are fully covered and reach the blend itself.
    for (int k = 0; k < 3; ++k) {
        // The maximum says something only where the blend is brighter than the background;
        // otherwise the bare background would already meet the bound.
        if (hi[k] > lo[k]) {
            EXPECT_GE(text[k], hi[k] - 2) << "text channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, TranslucentPixels,
    ::testing::Values(
        Translucent{"faint Series curve", STAGE, 110, BG, Color{0xa4, 0x74, 0x2e}},
        Translucent{"transfer curve in Residual mode", STAGE, 90, CARD, Color{0x9c, 0x70, 0x30}},
        Translucent{"transfer buffer band", ACCENT, 26, CARD, Color{0x4a, 0x1c, 0x1c}},
        Translucent{"untouched square", TEXT, 4, CARD, Color{0x2f, 0x2f, 0x2f}},
        Translucent{"law-view buffer band", ACCENT, 26, BG, Color{0x42, 0x14, 0x14}},
        Translucent{"ceiling lines", ENVELOPE, 150, CARD, Color{0xb0, 0x2a, 0x2a}},
        Translucent{"Output arc with Follow on", NEUTRAL, 120, CARD_EDGE, Color{0xaf, 0xaf, 0xaf}}),
    [](const ::testing::TestParamInfo<Translucent>& row) {
        // Test names may hold only letters, digits and underscores, so "law-view buffer band"
        // becomes law_view_buffer_band. Names must stay unique after this replacement.
        std::string name;
        // The cast matters because isalnum is undefined for a negative char.
        for (const char* c = row.param.element; *c != 0; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace sorn::editor

namespace sorn::editor {
namespace {

TEST(ThemeScale, text_keeps_its_size_in_points_and_gains_pixels_at_a_larger_scale) {
    framework::gui::GuiContext ui;  // draw lists only: no GL needed
    apply_theme(ui);
    auto measure = [&](float scale, float* baked) {
        Rect box;
        // The second frame overwrites the results of the first, as fonts arrive only from the next
        // frame.
        for (int i = 0; i < 2; ++i)
            ui.frame(400, 100, scale, 1.0 / 60, [&](framework::gui::GuiContext& g) {
                // The foreground list needs no open window.
                Painter p{g, ImGui::GetForegroundDrawList()};
                box = anchored_text(p, ImVec2(10, 50), kLeftCenter, "Zero latency limiter",
                                    proportional(14), TEXT_DIM);
                *baked = g.font(framework::gui::kProportional, 14)->FontSize;
            });
        return box;
    };
    float baked1 = 0, baked2 = 0;
    const Rect at1 = measure(1.0f, &baked1);
    // The same context goes from scale 1 to 2, so this also covers a scale change while running.
    const Rect at2 = measure(2.0f, &baked2);
    EXPECT_FLOAT_EQ(baked1, 14.0f);
    // 14 points at scale 2 are baked at 28 pixels, while the box below stays 14 points high.
    EXPECT_FLOAT_EQ(baked2, 28.0f);
    // Glyph advances can round differently at the two baked sizes, hence the tolerance of one
    // point.
    EXPECT_NEAR(at2.width(), at1.width(), 1.0f);
    EXPECT_FLOAT_EQ(at2.height(), 14.0f);
}

}  // namespace
}  // namespace sorn::editor
