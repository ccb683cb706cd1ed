#pragma once
// The rotary control of every float parameter: a 74-point column of name,
// 52-point dial with a 270° arc, and the value, which can be clicked and
// typed over. Each change is one gesture (begin, set, end) through the
// setter; a drag's gesture spans the frames from its start to its stop.
// GUI thread, inside a frame, at ImGui's cursor; the typed text is kept in
// the GuiContext (allocates while an entry is open).

#include <optional>
#include <string>
#include <string_view>

#include "sorn/editor/painter.h"
#include "sorn/editor/theme.h"

namespace sorn::framework {
class FloatParam;
class ParamSetter;
}  // namespace sorn::framework
namespace sorn::framework::gui {
class DrawCache;
class GuiContext;
}  // namespace sorn::framework::gui

namespace sorn::editor {

inline constexpr float kKnobWidth = 74.0f;
inline constexpr float kKnobNameHeight = 16.0f;
inline constexpr float kKnobDialHeight = 52.0f;
inline constexpr float kKnobValueHeight = 18.0f;
// Normalized change per point of vertical drag: 200 points cover the range,
// 1250 with Shift.
inline constexpr float kDragPerPoint = 0.005f;
inline constexpr float kFineDragPerPoint = 0.0008f;

// The hover explanations of the editor's knobs.
namespace knob_help {
inline constexpr std::string_view kDrive = "Gain before the limiter";
inline constexpr std::string_view kThreshold = "Everything under it passes bit for bit";
inline constexpr std::string_view kBuffer = "Room between the threshold and the ceiling";
inline constexpr std::string_view kOutput = "Volume after the limiter";
inline constexpr std::string_view kOutputFollowing =
    "Follows the buffer: the ceiling comes out at the threshold";
inline constexpr std::string_view kAsymmetry =
    "Negative crests squeezed harder than positive ones: even harmonics added, the ceiling "
    "still holds";
inline constexpr std::string_view kCutoff = "Below it the excess is taken off, above it passes";
inline constexpr std::string_view kCutoff2 = "Cutoff of the second slice";
inline constexpr std::string_view kStep = "Gap between the three thresholds";
inline constexpr std::string_view kAttack = "How fast the gain comes down";
inline constexpr std::string_view kHold =
    "Holds the peak; at least half the lowest period (25 ms for 20 Hz)";
inline constexpr std::string_view kRelease = "How slowly the gain comes back";
inline constexpr std::string_view kPeriods =
    "Periods each band holds: release = periods / frequency";
}  // namespace knob_help

struct KnobResponse {
    Rect dial;
    Rect value;
    bool hovered = false;  // the pointer is over the dial
    bool dragged = false;  // a drag of the dial is under way
};

struct KnobColours {
    Color arc;
    Color mark;
};

// Arc and pointer colours: the accent and TEXT when enabled; a disabled knob
// showing an override keeps a translucent accent, one without goes MUTED.
KnobColours knob_colours(Color accent, bool enabled, bool has_override);

// The value text's colour when not hovered: each channel of the mark colour
// moved 15 % toward 130.
Color knob_value_colour(Color mark);

// What a card says of one of its knobs.
struct KnobSpec {
    const framework::FloatParam& param;
    std::string_view help;  // shown while the pointer rests on the dial
    Color accent;           // of the card: the arc's colour
    bool enabled = true;
    // Shown instead of the parameter's own value, only while disabled.
    std::optional<float> override_plain = std::nullopt;
};

// One knob, in a column of kKnobWidth at ImGui's cursor, its colours from
// knob_colours. A disabled knob ignores drags, double clicks and clicks on
// its value, though an entry opened before keeps working. With `dial_cache`
// (one per knob) the dial is replayed while its place, value and look stay.
KnobResponse knob(framework::gui::GuiContext& ui, framework::ParamSetter& setter,
                  const KnobSpec& knob_spec, framework::gui::DrawCache* dial_cache = nullptr);

// The text of this parameter's open value entry, or nullptr while closed.
const std::string* knob_entry(const framework::gui::GuiContext& ui,
                              const framework::FloatParam& param);

}  // namespace sorn::editor
