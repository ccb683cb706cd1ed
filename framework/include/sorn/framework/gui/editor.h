#pragma once
// What a plug-in hands the framework for its editor: the window's logical
// size and scale, its title, an open flag the window shell keeps true
// exactly while a window exists, and the two callbacks the shell runs on the
// host's GUI thread. The framework asks for this object once per instance and
// keeps it for the instance's life; windows come and go around it.

#include <memory>
#include <optional>
#include <string_view>

namespace sorn::framework::gui {
class GuiContext;
}

// In sorn::framework itself: the product description hands it out as
// framework::Editor beside its processor and parameters.
namespace sorn::framework {

class ParamSetter;

struct EditorGeometry {
    double width = 0;
    double height = 0;
    float scale = 1.0f;
};

// A size in logical points.
struct LogicalSize {
    double width = 0;
    double height = 0;
};

class Editor {
public:
    virtual ~Editor() = default;

    [[nodiscard]] virtual EditorGeometry geometry() const = 0;
    // The host chose another scale factor for the window.
    virtual void set_scale(float scale) = 0;
    [[nodiscard]] virtual std::string_view title() const = 0;
    virtual void set_open(bool open) = 0;

    // A resizable editor answers the smallest size it lays out in; a fixed
    // one answers nothing and is always shown at its geometry's size.
    [[nodiscard]] virtual std::optional<LogicalSize> minimum_size() const { return std::nullopt; }
    // The host gave the window another size, never below the minimum. The
    // editor keeps it, so that its next window opens at that size.
    virtual void set_size(LogicalSize /*size*/) {}

    // How much the editor zooms its content in a window of this logical size:
    // it then lays out in size / zoom points, each zoom times as many pixels,
    // with its fonts rasterised for that (see frame_geometry.h). 1 keeps the
    // content at its own size however large the window.
    [[nodiscard]] virtual float content_scale(LogicalSize /*window*/) const { return 1.0f; }

    // True while the editor takes typed text (a value entry is open): the
    // window then holds the keyboard focus and keys the host hands on go to
    // the editor. Asked after every frame and for every key from the host.
    [[nodiscard]] virtual bool wants_keyboard() const { return false; }

    // Asked on every tick of the frame timer while the window rests (its
    // last frames looked the same and nothing asked for another): true when
    // something the editor draws from changed outside the window (new audio,
    // a value the host set), so the window draws again on this tick. The
    // default, true, draws on every tick. Outside any frame; must be cheap.
    [[nodiscard]] virtual bool wants_frame() { return true; }

    // Once each time a window is opened, outside any frame, with the window's
    // GL context current. The setter sends the editor's gestures to the host.
    virtual void build(gui::GuiContext& ui, std::shared_ptr<ParamSetter> setter) = 0;
    // Inside every frame of that window.
    virtual void draw(gui::GuiContext& ui) = 0;
};

}  // namespace sorn::framework
