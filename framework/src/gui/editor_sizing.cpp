/*
 * Keeps an editor's scale and logical size within the pixel size a window may have. The limit is
 * kMaxPixelSide until note_gl_limits stores a smaller one for the process, which clamped_scale and
 * fitted_logical_size then use through max_pixel_side.
 */
#include "sorn/framework/gui/editor_sizing.h"

#include <atomic>

namespace sorn::framework::gui {

namespace {

std::atomic<std::int64_t> g_gl_limit{0};  // 0: not asked yet

}  // namespace

std::int64_t max_pixel_side() noexcept {
    const std::int64_t gl = g_gl_limit.load(std::memory_order_relaxed);
    return gl > 0 ? std::min(gl, kMaxPixelSide) : kMaxPixelSide;
}

bool gl_limits_known() noexcept {
    return g_gl_limit.load(std::memory_order_relaxed) > 0;
}

void note_gl_limits(std::int64_t viewport_width, std::int64_t viewport_height,
                    std::int64_t texture_size) noexcept {
    std::int64_t limit = kMaxPixelSide;
    // Values of zero or less are skipped, so 16384, 0 and 8192 give at most 8192.
    for (const std::int64_t v : {viewport_width, viewport_height, texture_size}) {
        if (v > 0) limit = std::min(limit, v);
    }
    g_gl_limit.store(limit, std::memory_order_relaxed);
}

float clamped_scale(const Editor& editor, float scale) {
    const EditorGeometry g = editor.geometry();
    const LogicalSize base = editor.minimum_size().value_or(LogicalSize{g.width, g.height});
    const double largest = std::max({base.width, base.height, 1.0});
    const double fits = static_cast<double>(max_pixel_side()) / largest;
    const float top = std::min(kMaxScale, static_cast<float>(fits));
    // The lower bound drops to top when even kMinScale would not fit, as std::clamp needs its
    // bounds in order.
    return std::clamp(scale, std::min(kMinScale, top), top);
}

LogicalSize fitted_logical_size(LogicalSize size, double s) {
    const double most = static_cast<double>(max_pixel_side()) / (s > 0.0 ? s : 1.0);
    return {std::min(size.width, most), std::min(size.height, most)};
}

void apply_scale(Editor& editor, float scale) {
    const float s = clamped_scale(editor, scale);
    editor.set_scale(s);
    // Read again after set_scale, so the size is fitted to the scale the editor now reports.
    const EditorGeometry g = editor.geometry();
    const LogicalSize fitted = fitted_logical_size({g.width, g.height}, scale_of(g));
    if (fitted.width != g.width || fitted.height != g.height) editor.set_size(fitted);
}

}  // namespace sorn::framework::gui
