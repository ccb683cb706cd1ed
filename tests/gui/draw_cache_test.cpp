// A kept drawing must leave the draw list exactly as drawing would have, and
// must never be replayed where the list, the fonts or the inputs differ.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sorn/framework/gui/draw_cache.h"
#include "sorn/framework/gui/gui_context.h"
#include "support/draw_list_bytes.h"

namespace sorn::framework::gui {
namespace {

struct Scene {
    float phase = 0.0f;         // moves the curve
    bool inner_clip = false;    // the stretch changes the clip rectangle
    bool drawn_before = false;  // something precedes the stretch in the list
    bool narrow = false;        // the stretch starts under another clip rectangle
};

// The stretch: an anti-aliased curve, a rounded fill, a circle and text.
void draw_scene(ImDrawList* list, const Scene& s) {
    if (s.inner_clip) list->PushClipRect(ImVec2(20, 20), ImVec2(180, 90), true);
    for (int k = 0; k < 120; ++k) {
        const float x = 10.0f + 1.5f * static_cast<float>(k);
        list->PathLineTo(ImVec2(x, 60.0f + 30.0f * std::sin(0.1f * x + s.phase)));
    }
    list->PathStroke(IM_COL32(200, 80, 40, 255), 0, 2.5f);
    list->AddRectFilled(ImVec2(30, 10), ImVec2(90, 40), IM_COL32(40, 90, 200, 128), 6.0f);
    list->AddCircleFilled(ImVec2(150, 50), 7.0f, IM_COL32(255, 255, 255, 200));
    list->AddText(ImVec2(12, 12), IM_COL32(230, 230, 230, 255), "-1.50 dBFS");
    if (s.inner_clip) list->PopClipRect();
}

// One frame of a window holding the stretch, through `cache` when given;
// returns the window's draw list as bytes.
std::string frame(GuiContext& ui, const Scene& s, DrawCache* cache) {
    std::string bytes;
    ui.frame(200, 120, 1.0f, 1.0 / 60, [&](GuiContext&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* list = ImGui::GetWindowDrawList();
        if (s.drawn_before) list->AddLine(ImVec2(0, 0), ImVec2(50, 50), IM_COL32_WHITE, 1.0f);
        list->PushClipRect(ImVec2(0, 0), ImVec2(s.narrow ? 150.0f : 200.0f, 110), true);
        if (cache == nullptr) {
            draw_scene(list, s);
        } else {
            cache->new_key().add(s.phase).add(s.inner_clip);
            if (!cache->replay(ui, list)) {
                cache->begin(ui, list);
                draw_scene(list, s);
                cache->end(list);
            }
        }
        list->PopClipRect();
        // What follows the stretch must index on from where it left the list.
        list->AddLine(ImVec2(0, 115), ImVec2(200, 115), IM_COL32_WHITE, 1.0f);
        test::append_draw_list_bytes(*list, bytes);
        ImGui::End();
    });
    return bytes;
}

class DrawCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fonts come into effect with the first frame.
        frame(cached_ui_, {}, nullptr);
        frame(reference_ui_, {}, nullptr);
    }

    // Draws the scene in both contexts and checks the cached one against
    // plain drawing.
    void expect_same(const Scene& s, const std::string& what) {
        const std::string cached = frame(cached_ui_, s, &cache_);
        const std::string drawn = frame(reference_ui_, s, nullptr);
        ASSERT_FALSE(drawn.empty());
        EXPECT_TRUE(cached == drawn) << what;
    }

    GuiContext cached_ui_;
    GuiContext reference_ui_;
    DrawCache cache_;
};

TEST_F(DrawCacheTest, replays_exactly_what_drawing_gives_and_redraws_when_the_key_changes) {
    struct Step {
        Scene scene;
        std::uint64_t replays_after;
    };
    const std::vector<Step> steps = {
        {{.phase = 0.0f}, 0},                         // drawn and kept
        {{.phase = 0.0f}, 1},                         // replayed
        {{.phase = 0.0f}, 2},  {{.phase = 0.5f}, 2},  // new key: drawn
        {{.phase = 0.5f}, 3},  {{.phase = 0.0f}, 3},  // only the last drawing is kept
        {{.phase = -0.0f}, 3},                        // different bits, same value: drawn again
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        expect_same(steps[i].scene, "frame " + std::to_string(i));
        EXPECT_EQ(cache_.replays(), steps[i].replays_after) << "frame " << i;
    }
    cache_.clear();
    expect_same({.phase = -0.0f}, "after clear");
    EXPECT_EQ(cache_.replays(), 3u);
}

TEST_F(DrawCacheTest, replays_further_along_a_list_with_its_indices_moved) {
    static_assert(sizeof(ImDrawIdx) == 4, "the editor's build uses 32-bit indices");
    expect_same({}, "kept");
    // The list already holds a line: the stretch's vertices begin later.
    expect_same({.drawn_before = true}, "replayed later in the list");
    expect_same({}, "and earlier again");
    EXPECT_EQ(cache_.replays(), 2u);
}

TEST_F(DrawCacheTest, never_replays_where_the_clip_or_the_fonts_differ) {
    expect_same({.drawn_before = true}, "kept");
    expect_same({.drawn_before = true, .narrow = true}, "another clip rectangle");
    expect_same({.drawn_before = true, .narrow = true}, "kept for that clip");
    EXPECT_EQ(cache_.replays(), 1u);

    // A new atlas (same fonts, rebuilt) moves the glyphs' texture coordinates.
    const std::uint64_t atlas = cached_ui_.font_generation();
    cached_ui_.set_fonts(FontDefinitions::defaults());
    reference_ui_.set_fonts(FontDefinitions::defaults());
    expect_same({.drawn_before = true}, "new atlas");
    EXPECT_NE(cached_ui_.font_generation(), atlas);
    EXPECT_EQ(cache_.replays(), 1u);
}

TEST_F(DrawCacheTest, a_stretch_that_starts_its_own_command_is_never_kept) {
    for (int i = 0; i < 3; ++i)
        expect_same({.inner_clip = true}, "frame " + std::to_string(i));
    EXPECT_EQ(cache_.replays(), 0u);
}

}  // namespace
}  // namespace sorn::framework::gui
