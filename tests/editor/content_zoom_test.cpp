// A window larger than 1120 × 720 in both directions shows the editor zoomed:
// laid out at the window's size over the zoom, drawn with that many more
// pixels a point, fonts rasterised for it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor_harness.h"
#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/layout.h"
#include "sorn/framework/gui/frame_geometry.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {
namespace {

struct ZoomCase {
    double width, height;  // the window, logical points
    float host_scale;
    float zoom;
    float layout_width, layout_height;
};

const std::vector<ZoomCase> kCases = {
    {1400, 900, 1.0f, 1.25f, 1120, 720},
    {2240, 1440, 1.0f, 2.0f, 1120, 720},
    {3360, 2160, 1.0f, 3.0f, 1120, 720},
    // Room left over in one direction widens (or heightens) the cards.
    {3840, 2160, 1.0f, 3.0f, 1280, 720},
    {1120, 1000, 1.0f, 1.0f, 1120, 1000},
    // The host's own scale multiplies the zoom's pixels, not the layout.
    {2240, 1440, 1.5f, 2.0f, 1120, 720},
};

TEST(ContentZoom, the_window_size_gives_the_zoom_and_the_layout_size) {
    const auto params = std::make_shared<plugin::ParameterSet>();
    auto [writer, reader] = plugin::make_frame_ring();
    const SornEditor editor(params, std::make_shared<plugin::MeterExchange>(std::move(reader)),
                            UpdateHooks{});
    for (const ZoomCase& c : kCases) {
        const int pw = static_cast<int>(c.width * static_cast<double>(c.host_scale));
        const int ph = static_cast<int>(c.height * static_cast<double>(c.host_scale));
        const auto g =
            framework::gui::frame_geometry(editor, c.width, c.height, c.host_scale, pw, ph);
        EXPECT_FLOAT_EQ(g.zoom, c.zoom) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ(g.width, c.layout_width) << c.width;
        EXPECT_FLOAT_EQ(g.height, c.layout_height) << c.width;
        EXPECT_GE(static_cast<int>(g.width * g.scale), pw) << c.width;
        EXPECT_GE(static_cast<int>(g.height * g.scale), ph) << c.width;
        EXPECT_NEAR(g.scale, c.host_scale * c.zoom, 1e-5f) << c.width;
    }
    // Below the default nothing shrinks, and nonsense keeps the content as is.
    EXPECT_FLOAT_EQ(content_zoom(1120, 720), 1.0f);
    EXPECT_FLOAT_EQ(content_zoom(900, 500), 1.0f);
    EXPECT_FLOAT_EQ(content_zoom(std::nan(""), 900), 1.0f);
}

// The editor drawn at each zoom: its regions in points are those of the
// layout size, its pixels stand at zoom × the points, and its text is
// rasterised at the zoomed size.
TEST(ContentZoom, the_editor_draws_its_regions_at_the_zoomed_scale_with_fonts_baked_for_it) {
    for (const ZoomCase& c : {kCases[0], kCases[1], kCases[2], kCases[3]}) {
        SCOPED_TRACE(c.width);
        test::OffscreenUi ui(c.layout_width, c.layout_height, c.zoom);
        ASSERT_TRUE(ui.ok()) << ui.error();
        const auto params = std::make_shared<plugin::ParameterSet>();
        auto [writer, reader] = plugin::make_frame_ring();
        SornEditor editor(params, std::make_shared<plugin::MeterExchange>(std::move(reader)),
                          UpdateHooks{});
        const auto setter = std::make_shared<test::RecordingSetter>(*params);
        ui.with_gl([&] { editor.build(ui.ui(), setter); });
        for (int i = 0; i < 3; ++i)
            ui.frame([&] { editor.draw(ui.ui()); }, false);

        const LayoutRegions r =
            layout_regions(Rect{ImVec2(0, 0), ImVec2(c.layout_width, c.layout_height)});
        const std::vector<test::Shape> cards = ui.shapes(CARD);
        for (const Rect& want :
             {r.scope, r.transfer, r.meters, r.level_card, r.envelope_card, r.stage_card}) {
            bool found = false;
            for (const test::Shape& s : cards) {
                found = found || (std::abs(s.min.x - want.min.x) < 0.5f &&
                                  std::abs(s.min.y - want.min.y) < 0.5f &&
                                  std::abs(s.max.x - want.max.x) < 0.5f &&
                                  std::abs(s.max.y - want.max.y) < 0.5f);
            }
            EXPECT_TRUE(found) << "no card at (" << want.min.x << ", " << want.min.y << ")–("
                               << want.max.x << ", " << want.max.y << ")";
        }
        // The selected Listen segment ("Output", TEXT) and a card's fill
        // beside it, at zoom × their points.
        const auto px = [&](float x, float y) {
            return ui.pixel(static_cast<int>(x * c.zoom), static_cast<int>(y * c.zoom));
        };
        EXPECT_EQ(px(c.layout_width - 206 + 10, 34), test::rgb(TEXT));
        EXPECT_EQ(px(r.level_card.min.x + 40, r.level_card.max.y - 4), test::rgb(CARD));

        framework::gui::ContextScope scope(ui.ui().imgui());
        for (const FontId f : {proportional(9.5f), semibold(12.5f), semibold(26.0f)}) {
            const ImFont* font = ui.ui().font(f.family, f.size);
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, f.size * c.zoom) << f.family << " " << f.size;
        }
    }
}

}  // namespace
}  // namespace sorn::editor
