#pragma once
// The size rules both host formats apply to an editor window. Hosts speak in
// physical pixels (logical points times the scale); a resizable editor takes
// any size at least its minimum, a fixed one only its own.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sorn/framework/gui/editor.h"

namespace sorn::framework::gui {

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

inline double scale_of(const EditorGeometry& g) {
    return g.scale > 0.0f ? static_cast<double>(g.scale) : 1.0;
}

// The editor's current size in pixels.
inline PixelSize pixel_size(const Editor& editor) {
    const EditorGeometry g = editor.geometry();
    const double s = scale_of(g);
    return {std::llround(g.width * s), std::llround(g.height * s)};
}

// The size nearest to the host's wish that the editor accepts: each side
// raised to the minimum when resizable (rounded up, so that the logical size
// never falls below it), the editor's own size when fixed.
inline PixelSize adjusted_pixel_size(const Editor& editor, PixelSize wish) {
    const auto minimum = editor.minimum_size();
    if (!minimum) return pixel_size(editor);
    const double s = scale_of(editor.geometry());
    // A hair below the product keeps 1120 × 1.1f from rounding up to 1233.
    const auto at_least = [s](double points) {
        return static_cast<std::int64_t>(std::ceil(points * s - 1e-6));
    };
    return {std::max(wish.width, at_least(minimum->width)),
            std::max(wish.height, at_least(minimum->height))};
}

// The logical size of a pixel size at the editor's scale.
inline LogicalSize logical_size(const Editor& editor, PixelSize pixels) {
    const double s = scale_of(editor.geometry());
    return {static_cast<double>(pixels.width) / s, static_cast<double>(pixels.height) / s};
}

}  // namespace sorn::framework::gui
