#pragma once
// What one frame of an editor window hands its GuiContext: the size in points
// the editor lays out in and the pixels per point, from the window's logical
// size, the host's scale factor and the editor's content zoom. The window
// shells and the off-screen renderers share it, so a screenshot lays out
// exactly as a host's window of the same size does.

#include <cmath>

#include "sorn/framework/gui/editor.h"

namespace sorn::framework::gui {

struct FrameGeometry {
    float width = 0;  // points the editor lays out in
    float height = 0;
    float scale = 1;  // pixels per point
    float zoom = 1;   // the editor's content zoom inside `scale`

    // A pointer position in window pixels as a point of the layout.
    float to_points(float pixels) const { return pixels / scale; }
};

// For a window of `width` × `height` logical points drawn at `host_scale`
// into `pixel_width` × `pixel_height` pixels. A zoom that is not finite or
// below 1e-3 counts as 1. The pixel scale is nudged up by a few ulps where
// rounding would make the renderer's framebuffer (size × scale, truncated)
// a pixel short of the window.
inline FrameGeometry frame_geometry(const Editor& editor, double width, double height,
                                    float host_scale, int pixel_width, int pixel_height) {
    float zoom = editor.content_scale(LogicalSize{width, height});
    if (!std::isfinite(zoom) || zoom < 1e-3f) zoom = 1.0f;
    const float base = host_scale > 0.0f && std::isfinite(host_scale) ? host_scale : 1.0f;
    FrameGeometry g;
    g.zoom = zoom;
    g.width = static_cast<float>(width / static_cast<double>(zoom));
    g.height = static_cast<float>(height / static_cast<double>(zoom));
    g.scale = base * zoom;
    for (int i = 0; i < 16; ++i) {
        if (static_cast<int>(g.width * g.scale) >= pixel_width &&
            static_cast<int>(g.height * g.scale) >= pixel_height)
            break;
        g.scale = std::nextafter(g.scale, 2.0f * g.scale);
    }
    return g;
}

}  // namespace sorn::framework::gui
