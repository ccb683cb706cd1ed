#pragma once
// The editor's state for the instance's whole life: it outlives every
// window, so what it holds is there again when a window reopens. Touched on
// the GUI thread only, under the editor's mutex.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sorn/editor/detector_curves.h"
#include "sorn/editor/gesture_ledger.h"
#include "sorn/editor/preset_bar.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/framework/gui/draw_cache.h"
#include "sorn/plugin/meters/frame_history.h"
#include "sorn/plugin/params/ab_slots.h"

namespace sorn::framework {
class ParamSetter;
}
namespace sorn::plugin {
class MeterExchange;
class ParameterSet;
}  // namespace sorn::plugin

namespace sorn::editor {

// How the editor reaches the update notifier; tests put their own verdicts in.
struct UpdateHooks {
    std::function<void()> start_check;
    std::function<std::optional<std::string>()> newer_version;
};

// The notifier of this build: its background check and its verdict.
UpdateHooks default_update_hooks();

struct EditorState {
    EditorState(std::shared_ptr<plugin::ParameterSet> parameters,
                std::shared_ptr<plugin::MeterExchange> exchange,
                UpdateHooks hooks = default_update_hooks());

    // The newest meter frames, oldest dropped first; kept while windows close.
    plugin::FrameHistory history;
    // The detector view's simulated curves; absent until first drawn.
    std::optional<DetectorCurves> detector_curves;
    // Bars, latches and the scope's scale: they move only while drawn.
    MeterDisplayState meter_display;
    // The explanatory views' pictures, replayed while their inputs stay.
    struct ViewDrawings {
        framework::gui::DrawCache detector;
        framework::gui::DrawCache law;
        framework::gui::DrawCache residual;
        // One per knob, by its parameter.
        std::map<const void*, framework::gui::DrawCache> dials;
        framework::gui::DrawCache& dial(const void* param) { return dials[param]; }
        void clear() {
            detector.clear();
            law.clear();
            residual.clear();
            for (auto& entry : dials)
                entry.second.clear();
        }
    } drawings;
    // The main layout's gestures that are open between frames.
    GestureLedger gestures;
    // True when a knob's value entry was open during the last frame.
    bool text_entry_active = false;
    std::shared_ptr<plugin::ParameterSet> params;
    // The reading end of the processor's frame ring, and the sample rate.
    std::shared_ptr<plugin::MeterExchange> meters;
    // The sample rate read at the start of the last drawn frame.
    float sample_rate = 48000.0f;
    // Set after every drawn frame; shared with whoever wants to know.
    std::shared_ptr<std::atomic<bool>> drawn = std::make_shared<std::atomic<bool>>(true);
    // Absent until a window is built; replaced by each new window.
    std::shared_ptr<framework::ParamSetter> setter;
    UpdateHooks update;
    // The header's preset selector: the user folder and its last listing.
    PresetBrowser presets = default_preset_browser();

    // What the last drawn frame was drawn from besides the history, and
    // whether it left the meters at rest: a resting window draws again only
    // when one of these moves (see has_news).
    struct DrawnFrom {
        std::vector<float> values;  // each parameter's shown and modulated value
        float sample_rate = 0.0f;
        std::optional<std::string> newer_version;
        // Loaded with a state even where no value changes.
        std::string preset_name;
        plugin::AbSlot ab_active = plugin::AbSlot::A;
        bool at_rest = false;
    } drawn_from;

    // The current window's logo image, a texture of that window's GUI context.
    void* logo = nullptr;
    // Pixels per point the logo was rasterised for; a larger zoom makes it anew.
    float logo_scale = 0.0f;
};

}  // namespace sorn::editor
