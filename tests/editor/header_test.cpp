// The editor's frame and header drawn off-screen at the window's full size.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor_harness.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/header.h"
#include "sorn/editor/layout.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

// Runs a whole SornEditor on the off-screen UI while the test plays its surroundings: writer_
// stands for the audio thread, setter_ records parameter changes and two hooks replace the update
// check. A test calls build() to hand over the setter, changes some input, then draws before it
// looks at state, requests or pixels.
class EditorFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_.ok()) << ui_.error();
        // The second hook reads newer_ at the time of the call, so a test can announce a newer
        // version after build().
        UpdateHooks hooks{[this] { ++checks_started_; }, [this] { return newer_; }};
        auto [writer, reader] = plugin::make_frame_ring();
        writer_ = std::make_unique<plugin::FrameWriter>(std::move(writer));
        exchange_ = std::make_shared<plugin::MeterExchange>(std::move(reader));
        editor_ = std::make_unique<SornEditor>(params_, exchange_, hooks);
    }

    // Frames numbered by their input max, as the audio thread would push them.
    void push_frames(int from, int to) {
        for (int i = from; i < to; ++i) {
            plugin::MeterFrame f;
            f.input_max = static_cast<float>(i);
            // The push must succeed, so the ring needs room for all frames not yet drained by a
            // draw, up to 2000 in these tests.
            ASSERT_TRUE(writer_->push(f));
        }
    }
    std::vector<float> history() {
        return editor_->with_state([](EditorState& s) {
            std::vector<float> v;
            for (std::size_t i = 0; i < s.history.size(); ++i)
                v.push_back(s.history[i].input_max);
            return v;
        });
    }

    void build() {
        ui_.with_gl([&] { editor_->build(ui_.ui(), setter_); });
    }
    // panel is false, so only the editor itself paints and pixels it leaves alone keep the magenta
    // of the clear.
    void draw(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] { editor_->draw(ui_.ui()); }, false);
    }
    // Taking is expected to empty the list, so each call returns the requests made since the one
    // before.
    std::vector<std::string> urls() { return ui_.ui().take_url_requests(); }

    std::shared_ptr<plugin::ParameterSet> params_ = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<test::RecordingSetter> setter_ =
        std::make_shared<test::RecordingSetter>(*params_);
    // At scale 1 a point is a pixel, so layout coordinates can go straight to pixel().
    test::OffscreenUi ui_{1120, 720};
    std::unique_ptr<plugin::FrameWriter> writer_;
    std::shared_ptr<plugin::MeterExchange> exchange_;
    std::unique_ptr<SornEditor> editor_;
    std::optional<std::string> newer_;
    int checks_started_ = 0;
    static constexpr float cy = 34.0f;
    static constexpr std::array<std::uint8_t, 3> kUnpainted{255, 0, 255};
};

TEST_F(EditorFrames, nothing_is_drawn_before_a_window_has_given_the_setter) {
    draw(2);
    EXPECT_EQ(ui_.pixel(654, 360), kUnpainted);
    EXPECT_EQ(ui_.pixel(130, cy), kUnpainted);
    EXPECT_EQ(checks_started_, 0);
}

TEST_F(EditorFrames, building_starts_the_update_check_and_the_first_frame_draws) {
    build();
    EXPECT_EQ(checks_started_, 1);
    draw();
    EXPECT_EQ(ui_.pixel(654, 360), test::rgb(BG));
    EXPECT_TRUE(ui_.ui().take_repaint_request());
    EXPECT_TRUE(editor_->with_state([](EditorState& s) { return s.drawn->load(); }));
}

TEST_F(EditorFrames, a_frame_without_the_semibold_family_draws_nothing_and_asks_for_the_next) {
    build();
    draw();
    // The loss may cost one blank frame only: the next draw leaves magenta and requests a repaint,
    // and the one after it paints BG again.
    ui_.ui().set_fonts(framework::gui::FontDefinitions::defaults());  // the family is lost
    draw();
    EXPECT_EQ(ui_.pixel(654, 360), kUnpainted);
    EXPECT_TRUE(ui_.ui().take_repaint_request());
    draw();
    EXPECT_EQ(ui_.pixel(654, 360), test::rgb(BG));
}

TEST_F(EditorFrames, each_frame_drains_the_ring_keeping_the_newest_1500_in_order) {
    build();
    push_frames(0, 2000);
    draw();
    const auto h = history();
    ASSERT_EQ(h.size(), 1500u);
    // Of 2000 frames the oldest 500 are dropped, so entry 0 holds 500 and entry 1499 holds 1999.
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_EQ(h[i], static_cast<float>(500 + i));
    exchange_->store_sample_rate(44100.0f);
    // Three more frames push out 500 to 502, which leaves 503 at the front and 2002 at the back.
    push_frames(2000, 2003);
    draw();
    EXPECT_EQ(history().front(), 503.0f);
    EXPECT_EQ(history().back(), 2002.0f);
    EXPECT_EQ(editor_->with_state([](EditorState& s) { return s.sample_rate; }), 44100.0f);
}

TEST_F(EditorFrames, a_busy_ring_reader_is_skipped_for_the_frame_and_nothing_is_lost) {
    build();
    push_frames(0, 10);
    {
        // Holding the reader on this same thread also shows that draw() does not wait for it,
        // since waiting would hang the test. The hold ends with the block, and the next draw picks
        // up all ten frames.
        auto busy = exchange_->try_lock_reader();
        ASSERT_TRUE(busy);
        draw();
        EXPECT_TRUE(history().empty());
        EXPECT_EQ(ui_.pixel(654, 360), test::rgb(BG));  // the frame still draws
    }
    draw();
    EXPECT_EQ(history().size(), 10u);
}

TEST_F(EditorFrames,
       the_window_is_bg_everywhere_outside_the_header_drawings_the_views_and_the_cards) {
    build();
    draw(3);
    const LayoutRegions regions = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
    // Steps of 37 and 41 keep this to a grid of 18 rows by 28 columns; the rows start at 60 to
    // stay below the header.
    for (int y = 60; y < 720; y += 37)
        for (int x = 0; x < 1120; x += 41) {
            const ImVec2 p(static_cast<float>(x), static_cast<float>(y));
            if (regions.level_card.contains(p) || regions.envelope_card.contains(p) ||
                regions.stage_card.contains(p) || regions.flow.contains(p) ||
                regions.scope.contains(p) || regions.transfer.contains(p) ||
                regions.meters.contains(p))
                continue;
            ASSERT_EQ(ui_.pixel(x, y), test::rgb(BG)) << x << "," << y;
        }
    // Gaps inside the header strip.
    for (const auto& [x, y] : {std::pair{8, 34}, {400, 15}, {560, 50}, {1110, 34}, {100, 34}})
        EXPECT_EQ(ui_.pixel(x, y), test::rgb(BG)) << x << "," << y;
}

TEST_F(EditorFrames, header_marks_stand_where_they_belong) {
    build();
    draw(3);
    // The divider, 1 px LINE at x 96.3 from 20 to 48, spread by anti-aliasing
    // over the two columns it straddles.
    EXPECT_EQ(ui_.pixel(96, 34)[0] + ui_.pixel(97, 34)[0] - 2 * BG.r, LINE.r - BG.r);
    EXPECT_EQ(ui_.pixel(96, 18), test::rgb(BG));
    EXPECT_EQ(ui_.pixel(94, 34), test::rgb(BG));
    // The logo's red emblem at its left end.
    EXPECT_EQ(ui_.pixel(20, 34), test::rgb(ACCENT));
    // "SORN": lit pixels start right of x 105.3 and none between divider and title.
    int first_lit = -1, lit = 0;
    // Red above 200 picks the bright core of the letters and passes over their dim anti-aliased
    // edges.
    for (int x = 98; x < 200; ++x)
        for (int y = 22; y < 46; ++y)
            if (ui_.pixel(x, y)[0] > 200) {
                if (first_lit < 0 || x < first_lit) first_lit = x;
                ++lit;
            }
    EXPECT_GE(first_lit, 105);
    EXPECT_LE(first_lit, 108);
    EXPECT_GT(lit, 150);
    // The selectors: Stage in STAGE on "Saturator", Listen in TEXT on "Output".
    const float x1 = 1120;
    bool stage = false, listen = false;
    // A selected segment starts 2 points inside its selector: Stage begins at 1120 - 522 = 598, so
    // its shape is at 600; Listen begins at 914, so its shape is at 916.
    for (const test::Shape& s : ui_.shapes(STAGE))
        if (std::abs(s.min.x - (x1 - 522 + 2)) < 0.01f && std::abs(s.width() - 116) < 0.01f)
            stage = true;
    for (const test::Shape& s : ui_.shapes(TEXT))
        if (std::abs(s.min.x - (x1 - 206 + 2)) < 0.01f && std::abs(s.width() - 91) < 0.01f &&
            std::abs(s.min.y - 23) < 0.01f)
            listen = true;
    EXPECT_TRUE(stage);
    EXPECT_TRUE(listen);
}

// The pill is the only 18-high STAGE or TEXT shape of the header.
std::optional<test::Shape> pill(const test::OffscreenUi& ui, Color c) {
    // Height and top must both match, and the first match wins; nullopt means that no pill is
    // shown in this colour.
    for (const test::Shape& s : ui.shapes(c))
        if (std::abs(s.height() - 18.0f) < 0.01f && std::abs(s.min.y - 29.0f) < 0.01f) return s;
    return std::nullopt;
}

TEST_F(EditorFrames, the_update_pill_shows_only_with_a_newer_version_and_lights_under_the_pointer) {
    build();
    draw(3);
    EXPECT_FALSE(pill(ui_, STAGE));
    EXPECT_FALSE(pill(ui_, TEXT));

    newer_ = "0.2.0";
    draw(2);
    const auto at_rest = pill(ui_, STAGE);
    ASSERT_TRUE(at_rest);
    EXPECT_GT(at_rest->min.x, 300.0f);
    EXPECT_GT(at_rest->width(), 40.0f);
    EXPECT_FALSE(ui_.tooltip_open());

    // Hovering swaps STAGE for TEXT, so the pill is looked up again by its new colour, while
    // at_rest keeps the place to compare with and to click.
    ui_.move(at_rest->center().x, at_rest->center().y);
    draw(2);
    EXPECT_FALSE(pill(ui_, STAGE));
    const auto lit = pill(ui_, TEXT);
    ASSERT_TRUE(lit);
    EXPECT_NEAR(lit->min.x, at_rest->min.x, 0.01f);
    EXPECT_TRUE(ui_.tooltip_open());
    EXPECT_EQ(ui_.ui().cursor(), framework::gui::Cursor::hand);
    // Its text stays BG on the lit pill.
    bool bg_text = false;
    // Row 38 is the pill's middle, its top 29 plus half of 18. Staying 7 pixels inside each end
    // keeps the dark surroundings out, so a red below 80 must come from the text.
    for (int x = static_cast<int>(lit->min.x) + 7; x < static_cast<int>(lit->max.x) - 7; ++x)
        if (ui_.pixel(x, 38)[0] < 80) bg_text = true;
    EXPECT_TRUE(bg_text);

    ui_.click(at_rest->center().x, at_rest->center().y);
    draw(3);
    EXPECT_EQ(urls(), std::vector<std::string>{product_page_url()});
}

TEST_F(EditorFrames, the_logo_and_only_the_logo_or_pill_open_the_product_page) {
    newer_ = "0.2.0";
    build();
    draw(3);
    ui_.move(50, 34);
    draw(2);
    EXPECT_TRUE(ui_.tooltip_open());
    EXPECT_EQ(ui_.ui().cursor(), framework::gui::Cursor::hand);
    ui_.click(50, 34);
    draw(3);
    EXPECT_EQ(urls(), std::vector<std::string>{product_page_url()});
    // x 700 falls on the Stage segment from 600 to 716, which is already selected, so even that
    // click must leave setter_ without a call.
    for (const auto& [x, y] :
         {std::pair{130.0f, 34.0f}, {250.0f, 37.0f}, {700.0f, 34.0f}, {5.0f, 5.0f}}) {
        ui_.click(x, y);
        draw(3);
    }
    EXPECT_TRUE(urls().empty());
    EXPECT_TRUE(setter_->calls.empty());
    EXPECT_EQ(product_page_url(), std::string("https://") + SORN_WEB_HOST + "/sorn/");
    EXPECT_EQ(product_page_label(), std::string(SORN_WEB_HOST) + "/sorn");
}

TEST_F(EditorFrames, the_header_selectors_set_listen_and_mode) {
    build();
    draw(3);
    // Offsets count from each selector's left edge: 914 + 142 = 1056 here, and 598 + 180 = 778 for
    // the Stage selector below.
    ui_.click(1120 - 206 + 142, 34);  // "Removed"
    draw(3);
    ui_.click(1120 - 522 + 180, 34);  // "Residual"
    draw(3);
    EXPECT_EQ(params_->listen_value(), plugin::ListenSource::Removed);
    EXPECT_EQ(params_->mode_value(), dsp::Mode::Residual);
    // Each click is expected to make three setter calls, so calls[3] is the first one of the
    // second click.
    ASSERT_EQ(setter_->calls.size(), 6u);
    EXPECT_EQ(setter_->calls[0].param, &params_->listen);
    EXPECT_EQ(setter_->calls[3].param, &params_->mode);
}

TEST_F(EditorFrames, the_text_entry_flag_is_up_exactly_while_a_value_entry_is_open) {
    build();
    draw(3);
    const auto flag = [&] {
        return editor_->with_state([](EditorState& s) { return s.text_entry_active; });
    };
    EXPECT_FALSE(flag());
    // The Attack knob's value, first in the Envelope card's row.
    const LayoutRegions r = layout_regions(Rect{ImVec2(0, 0), ImVec2(1120, 720)});
    const Rect c = card_content(r.envelope_card);
    // The height adds up the card's rows from the top of its content, 121 in all, to reach the
    // value under the knob; a change to the card's spacing has to be followed here.
    ui_.click(knob_row_start(c, 3) + 37, c.min.y + 32 + 16 + 6 + 52 + 6 + 9);
    draw(2);
    EXPECT_TRUE(flag());
    draw(5);
    EXPECT_TRUE(flag());
    // Escape must close the entry without a setter call, so an abandoned edit leaves the parameter
    // as it was.
    ui_.ui().key(framework::gui::Key::escape, true);
    ui_.ui().key(framework::gui::Key::escape, false);
    draw(2);
    EXPECT_FALSE(flag());
    EXPECT_TRUE(setter_->calls.empty());
}

}  // namespace
}  // namespace sorn::editor
