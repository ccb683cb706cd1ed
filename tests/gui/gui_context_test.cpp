// The ImGui glue as the window shells drive it: frames drawn into a real GL
// framebuffer, input fed between frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/offscreen.h"

namespace sorn::framework::gui {
namespace {

// Gives each test an offscreen 200 by 100 GL framebuffer and a GuiContext that renders into it.
class GuiContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        gl_ = OffscreenGl::create(200, 100, &error);
        ASSERT_NE(gl_, nullptr) << error;
        // The renderer's set-up needs a current GL context, so this comes before init_renderer().
        gl_->make_current();
        ASSERT_TRUE(ui_.init_renderer());
    }
    void TearDown() override {
        // gtest runs this even when an assertion in SetUp() failed, so gl_ may be null. The
        // renderer goes down before the GL context it used is released.
        if (gl_) {
            ui_.shutdown_renderer();
            gl_->release();
        }
    }

    // Runs one frame with a full-window panel holding one button.
    bool frame_with_button() {
        bool clicked = false;
        ui_.frame(200, 100, 1.0f, 1.0 / 60, [&](GuiContext&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            // The button covers x 50 to 150 and y 30 to 70, so the tests' pointer position (100,
            // 50) is its centre.
            ImGui::SetCursorScreenPos(ImVec2(50, 30));
            clicked = ImGui::Button("press", ImVec2(100, 40));
            ImGui::End();
        });
        return clicked;
    }

    std::unique_ptr<OffscreenGl> gl_;
    GuiContext ui_;
};

TEST_F(GuiContextTest, paints_draw_lists_into_the_framebuffer_at_their_pixels) {
    gl_->clear(0, 0, 0);
    ui_.frame(200, 100, 1.0f, 1.0 / 60, [](GuiContext&) {
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(20, 10), ImVec2(60, 30),
                                                      IM_COL32(255, 0, 0, 255));
    });
    const auto px = gl_->read_rgba();
    auto at = [&](int x, int y) {
        // Four bytes a pixel, rows of 200 from the top: (40, 20) starts at byte (20 * 200 + 40) *
        // 4 = 16160.
        return &px[(static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)) * 4];
    };
    EXPECT_EQ(at(40, 20)[0], 255);
    EXPECT_EQ(at(40, 20)[1], 0);
    EXPECT_EQ(at(19, 20)[0], 0);  // just outside, left
    EXPECT_EQ(at(40, 30)[0], 0);  // just outside, below (exclusive corner)
}

TEST_F(GuiContextTest, press_and_release_within_one_frame_still_click) {
    // ImGui looks for the hovered window among those of earlier frames, so the panel has to exist
    // before the pointer is put on it.
    frame_with_button();
    ui_.pointer_moved(100, 50);
    frame_with_button();
    // Both changes arrive before the next frame: reading just the button's latest state there
    // would miss the press.
    ui_.button(PointerButton::primary, true);
    ui_.button(PointerButton::primary, false);
    int clicks = 0;
    for (int i = 0; i < 4; ++i)
        clicks += frame_with_button() ? 1 : 0;
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiContextTest, clicks_faster_than_frames_are_each_counted) {
    ui_.pointer_moved(100, 50);
    frame_with_button();
    for (int n = 0; n < 3; ++n) {
        ui_.button(PointerButton::primary, true);
        ui_.button(PointerButton::primary, false);
    }
    int clicks = 0;
    // Three clicks are six button changes; taken one per frame they fit into eight frames with two
    // to spare.
    for (int i = 0; i < 8; ++i)
        clicks += frame_with_button() ? 1 : 0;
    EXPECT_EQ(clicks, 3);
}

TEST_F(GuiContextTest, a_press_held_over_frames_clicks_once_on_release) {
    ui_.pointer_moved(100, 50);
    frame_with_button();
    ui_.button(PointerButton::primary, true);
    int clicks = 0;
    for (int i = 0; i < 3; ++i)
        clicks += frame_with_button() ? 1 : 0;
    EXPECT_EQ(clicks, 0);
    ui_.button(PointerButton::primary, false);
    for (int i = 0; i < 3; ++i)
        clicks += frame_with_button() ? 1 : 0;
    EXPECT_EQ(clicks, 1);
}

TEST_F(GuiContextTest, the_wanted_pointer_shape_is_reported_after_the_frame) {
    ui_.frame(200, 100, 1.0f, 1.0 / 60,
              [](GuiContext&) { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); });
    EXPECT_EQ(ui_.cursor(), Cursor::hand);
    // ImGui goes back to the arrow when a frame starts, so a shape lasts only while frames keep
    // asking for it.
    ui_.frame(200, 100, 1.0f, 1.0 / 60, [](GuiContext&) {});
    EXPECT_EQ(ui_.cursor(), Cursor::arrow);
}

TEST(GuiContextLifetime, contexts_are_separate_and_leave_the_current_one_alone) {
    GuiContext a;
    // With no current context to begin with, the later null checks show that creating b, feeding
    // input and drawing put back what they found.
    ImGui::SetCurrentContext(nullptr);
    {
        GuiContext b;
        EXPECT_NE(a.imgui(), b.imgui());
        a.pointer_moved(3, 4);
        b.pointer_moved(5, 6);
        EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
        ContextScope scope(a.imgui());
        // b was moved last, yet a's own 3 is read here. The scope, declared after b, ends before b
        // is destroyed.
        EXPECT_EQ(ImGui::GetIO().MousePos.x, 3.0f);
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    a.frame(100, 100, 1.0f, 0.016, [](GuiContext&) { ImGui::Text("no renderer"); });
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

// A window dragged larger changes its scale every frame: the glyphs follow
// once a scale holds for two frames, never above eight pixels a point.
TEST_F(GuiContextTest, fonts_are_baked_for_a_new_scale_once_it_holds_and_at_most_eight_times) {
    const auto baked_size = [&](float scale) {
        float size = 0;
        ui_.frame(200, 100, scale, 1.0 / 60,
                  [&](GuiContext& g) { size = g.font(kProportional, 13.0f)->FontSize; });
        return size;
    };
    FontDefinitions fonts = FontDefinitions::defaults();
    fonts.sizes[kProportional] = {13.0f};
    ui_.set_fonts(fonts);
    EXPECT_FLOAT_EQ(baked_size(1.0f), 13.0f);  // new fonts bake at once
    const std::uint64_t first = ui_.font_generation();
    // 2.0 is new, so the 13 pixel glyphs stay; 2.5 differs from 2.0 and starts the wait again. Its
    // second frame bakes 13 * 2.5 = 32.5 pixels.
    EXPECT_FLOAT_EQ(baked_size(2.0f), 13.0f);
    EXPECT_FLOAT_EQ(baked_size(2.5f), 13.0f);
    EXPECT_EQ(ui_.font_generation(), first);
    EXPECT_FLOAT_EQ(baked_size(2.5f), 13.0f * 2.5f);
    EXPECT_NE(ui_.font_generation(), first);
    // The first frame at 20 just starts the wait; the second bakes at the limit, 13 * 8 = 104
    // pixels instead of 260.
    baked_size(20.0f);
    EXPECT_FLOAT_EQ(baked_size(20.0f), 13.0f * 8.0f);
}

}  // namespace
}  // namespace sorn::framework::gui
