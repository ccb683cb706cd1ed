#pragma once
// Sorn's editor as the framework sees it: the size record, the state, the
// title "Sorn" and the two callbacks. Created with the instance (allocates);
// everything else runs on the host's GUI thread.

#include <memory>
#include <mutex>

#include "sorn/editor/state.h"
#include "sorn/framework/gui/editor.h"

namespace sorn::framework::gui {
class GuiContext;
}

namespace sorn::editor {

inline constexpr std::string_view kWindowTitle = "Sorn";

// The zoom of the editor's content in a window of width × height logical
// points: max(1, min(width / 1120, height / 720)). The editor lays out in
// the window's size divided by it, so a window larger in both directions
// shows the 1120 × 720 editor larger, and room left over in one direction
// still widens or heightens the cards.
float content_zoom(double width, double height);

// Once per window: theme, logo image, the update check, the setter.
void build_editor(framework::gui::GuiContext& ui, EditorState& state,
                  std::shared_ptr<framework::ParamSetter> setter);

// Every frame: the whole window. The caller holds the state's mutex. Asks
// for another frame only while something still moves without input (the
// meters falling, a latch or the scope's scale settling, an open value
// entry's caret, fonts on their way); otherwise the window may rest.
void draw_frame(framework::gui::GuiContext& ui, EditorState& state);

// Between frames of a resting window: drains the meter ring into the history
// (as a frame would) and tells whether a frame now would draw anything new:
// a meter frame that differs from the newest (or reaches a scope window that
// held others), a parameter's value, the sample rate, the update verdict,
// the current preset's name or the active A/B slot changed since the last
// drawn frame, or that frame did not leave the meters at rest. Allocates
// nothing but short copies (the verdict, the preset's name). The caller
// holds the state's mutex.
bool has_news(EditorState& state);

class SornEditor final : public framework::Editor {
public:
    SornEditor(std::shared_ptr<plugin::ParameterSet> params,
               std::shared_ptr<plugin::MeterExchange> meters,
               UpdateHooks hooks = default_update_hooks());

    [[nodiscard]] framework::EditorGeometry geometry() const override;
    void set_scale(float scale) override;
    // Resizable down to 1120 × 720 points; the last size stays in the
    // EditorSize record for the instance's life (never saved).
    [[nodiscard]] std::optional<framework::LogicalSize> minimum_size() const override;
    void set_size(framework::LogicalSize size) override;
    [[nodiscard]] float content_scale(framework::LogicalSize window) const override;
    // While a knob's value entry is open.
    [[nodiscard]] bool wants_keyboard() const override;
    [[nodiscard]] std::string_view title() const override { return kWindowTitle; }
    void set_open(bool open) override;
    void build(framework::gui::GuiContext& ui,
               std::shared_ptr<framework::ParamSetter> setter) override;
    void draw(framework::gui::GuiContext& ui) override;
    [[nodiscard]] bool wants_frame() override;

    // For tests and tools that look at the state between frames.
    template <class F>
    auto with_state(F&& f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }

private:
    mutable std::mutex mutex_;
    EditorState state_;
};

}  // namespace sorn::editor
