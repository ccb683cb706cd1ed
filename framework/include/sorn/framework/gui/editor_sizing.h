#pragma once
// The size rules both host formats apply to an editor window. Hosts speak in
// physical pixels (logical points times the scale); a resizable editor takes
// any size at least its minimum, a fixed one only its own.
//
// Whatever a host asks for, nothing is ever drawn larger than the GL context
// can draw: at most 16384 physical pixels a side, less where the context's
// viewport or texture limit is lower (asked once per process, when the first
// window's context is made), and scale factors within 0.5 to 4. A driver
// handed a larger drawable crashes the host on its next frame.
// GUI (main) thread, like the callers; the limit itself is an atomic.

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

inline constexpr std::int64_t kMaxPixelSide = 16384;
inline constexpr float kMinScale = 0.5f;
inline constexpr float kMaxScale = 4.0f;

// The largest side, in physical pixels, of any editor window: kMaxPixelSide,
// or the GL context's limit once known if that is lower.
[[nodiscard]] std::int64_t max_pixel_side() noexcept;
// Whether a window's context has told its limits yet.
[[nodiscard]] bool gl_limits_known() noexcept;
// From the window shell, with its context current: GL_MAX_VIEWPORT_DIMS and
// GL_MAX_TEXTURE_SIZE. Values of 0 or less are ignored.
void note_gl_limits(std::int64_t viewport_width, std::int64_t viewport_height,
                    std::int64_t texture_size) noexcept;

// A window side of `points` at `scale`, rounded, in physical pixels: at
// least 1, never past max_pixel_side(), whatever the sizes were made of.
[[nodiscard]] inline int pixel_side(double points, float scale) noexcept {
    const double p =
        std::min(points * static_cast<double>(scale) + 0.5, static_cast<double>(max_pixel_side()));
    return std::max(1, static_cast<int>(p));
}

inline double scale_of(const EditorGeometry& g) {
    return g.scale > 0.0f ? static_cast<double>(g.scale) : 1.0;
}

// The scale factor the editor takes for a host's (which must be finite and
// above 0): within 0.5..4, and no larger than lets its smallest size (a fixed
// editor: its own) fit the largest side.
[[nodiscard]] float clamped_scale(const Editor& editor, float scale);

// A logical size at scale `s` that fits the largest side (the editor's
// minimum it leaves to the editor).
[[nodiscard]] LogicalSize fitted_logical_size(LogicalSize size, double s);

// Sets the editor's scale (clamped) and shrinks its logical size where the
// new scale would take it past the largest side.
void apply_scale(Editor& editor, float scale);

// The editor's current size in pixels, never past the largest side.
inline PixelSize pixel_size(const Editor& editor) {
    const EditorGeometry g = editor.geometry();
    const double s = scale_of(g);
    // Bounded in double first: a huge size must not overflow the rounding.
    const auto most = static_cast<double>(max_pixel_side());
    return {std::llround(std::min(g.width * s, most)), std::llround(std::min(g.height * s, most))};
}

// The size nearest to the host's wish that the editor accepts: each side
// raised to the minimum when resizable (rounded up, so that the logical size
// never falls below it) and lowered to the largest side, the editor's own
// size when fixed.
inline PixelSize adjusted_pixel_size(const Editor& editor, PixelSize wish) {
    const auto minimum = editor.minimum_size();
    if (!minimum) return pixel_size(editor);
    const double s = scale_of(editor.geometry());
    // A hair below the product keeps 1120 × 1.1f from rounding up to 1233.
    const auto at_least = [s](double points) {
        return static_cast<std::int64_t>(std::ceil(points * s - 1e-6));
    };
    const std::int64_t most = max_pixel_side();
    return {std::min(std::max(wish.width, at_least(minimum->width)), most),
            std::min(std::max(wish.height, at_least(minimum->height)), most)};
}

// The logical size of a pixel size at the editor's scale.
inline LogicalSize logical_size(const Editor& editor, PixelSize pixels) {
    const double s = scale_of(editor.geometry());
    return {static_cast<double>(pixels.width) / s, static_cast<double>(pixels.height) / s};
}

}  // namespace sorn::framework::gui
