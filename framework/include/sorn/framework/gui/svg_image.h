#pragma once
// A small SVG reader for flat artwork: the view box and <path> elements with a
// solid "fill" (#rgb or #rrggbb) and path data of move, line, horizontal,
// vertical, cubic and quadratic commands (absolute and relative) and close.
// Paths are filled with the nonzero rule, anti-aliased, in document order.
// Anything else in the file is ignored. Allocates; any thread.

#include <cstdint>
#include <string_view>
#include <vector>

namespace sorn::framework::gui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // straight alpha, rows from the top
    bool empty() const { return pixels.empty(); }
};

struct SvgSize {
    double width = 0;
    double height = 0;
};

// The view box's size; zero when the document has none.
SvgSize svg_view_box_size(std::string_view svg);

// The document scaled to fill width × height pixels. An empty image when the
// document has no view box, no drawable path or a path cannot be read.
RgbaImage rasterise_svg(std::string_view svg, int width, int height);

}  // namespace sorn::framework::gui
