#include "sorn/editor/editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/assets.h"
#include "sorn/editor/header.h"
#include "sorn/editor/layout.h"
#include "sorn/editor/text_entry_flag.h"
#include "sorn/editor/theme.h"
#include "sorn/editor/views/meter_display.h"
#include "sorn/editor/views/signal_scope.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/svg_image.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

namespace {

// ImGui shows nothing of a label from "##" on but still uses it as the window's id.
constexpr const char* kPanelName = "##sorn-editor";

// The logo as an image of this window's context, rasterised at twice its
// pixel size so that the sampled picture stays sharp.
void make_logo(framework::gui::GuiContext& ui, EditorState& state, float pixels_per_point) {
    const std::span<const unsigned char> svg = assets::logo_svg();
    const std::string_view text(reinterpret_cast<const char*>(svg.data()), svg.size());
    const float oversample = 2.0f * pixels_per_point;
    const auto image =
        framework::gui::rasterise_svg(text, static_cast<int>(std::ceil(kLogoWidth * oversample)),
                                      static_cast<int>(std::ceil(kLogoHeight * oversample)));
    state.logo = ui.create_texture(image);
    state.logo_scale = pixels_per_point;
}

// Each parameter's shown (unmodulated) and modulated value, in order.
void shown_values(const plugin::ParameterSet& params, std::vector<float>& out) {
    out.clear();
    for (const framework::ParamEntry& e : params.entries()) {
        out.push_back(e.param->unmodulated_normalized());
        out.push_back(e.param->normalized());
    }
}

std::optional<std::string> newer_version(const EditorState& state) {
    if (!state.update.newer_version) return std::nullopt;
    return state.update.newer_version();
}

}  // namespace

float content_zoom(double width, double height) {
    const double zoom = std::min(width / plugin::EditorSize::kDefaultWidth,
                                 height / plugin::EditorSize::kDefaultHeight);
    // NaN and sizes below the default keep the content at its own size.
    return zoom > 1.0 ? static_cast<float>(zoom) : 1.0f;
}

void build_editor(framework::gui::GuiContext& ui, EditorState& state,
                  std::shared_ptr<framework::ParamSetter> setter) {
    apply_theme(ui);

    float scale = 1.0f;
    if (state.params) scale = state.params->editor_size()->scale.load(std::memory_order_relaxed);
    make_logo(ui, state, std::max(scale, 1.0f));

    if (state.update.start_check) state.update.start_check();
    state.setter = std::move(setter);
}

void draw_frame(framework::gui::GuiContext& ui, EditorState& state) {
    if (!state.setter || !state.params) return;

    // Only ever tried: when the reader is busy the frames wait in the ring.
    if (state.meters) {
        state.meters->drain_into(state.history);
        state.sample_rate = state.meters->sample_rate();
    }

    // Drawing with a family ImGui does not have yet would fall back silently;
    // wait for the theme's fonts instead.
    if (!ui.has_family(kSemiboldFamily)) {
        apply_theme(ui);
        ui.request_repaint();
        return;
    }

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(BG));
    ImGui::Begin(kPanelName, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // Edges fade over one pixel, not one point, so a zoomed editor stays as
    // crisp as the 1120 × 720 one.
    if (const float fb = ImGui::GetIO().DisplayFramebufferScale.x; fb > 1.0f)
        ImGui::GetWindowDrawList()->_FringeScale = 1.0f / fb;

    // A window zoomed past what the logo was made for gets a sharper one (the
    // old texture goes with the window).
    if (const float fb = ImGui::GetIO().DisplayFramebufferScale.x; fb > state.logo_scale * 1.25f)
        make_logo(ui, state, fb);

    const Rect window{ImVec2(0, 0), size};
    const MeterDisplayState before = state.meter_display;
    draw_header(ui, window, *state.params, *state.setter, state);
    draw_main_layout(ui, *state.params, *state.setter, state, state.sample_rate);

    state.text_entry_active = take_text_entry_flag();
    ImGui::End();

    EditorState::DrawnFrom& from = state.drawn_from;
    shown_values(*state.params, from.values);
    from.sample_rate = state.sample_rate;
    from.newer_version = newer_version(state);
    from.preset_name = state.params->current_preset().name();
    from.ab_active = state.params->ab_slots().active();
    // The caret of an open entry blinks.
    from.at_rest = display_at_rest(before, state.meter_display, meter_readings(state.history)) &&
                   !state.text_entry_active;
    if (!from.at_rest) ui.request_repaint();
    state.drawn->store(true, std::memory_order_relaxed);
}

bool has_news(EditorState& state) {
    if (!state.setter || !state.params) return false;  // nothing would be drawn
    const EditorState::DrawnFrom& from = state.drawn_from;
    bool news = !from.at_rest;
    if (state.meters) {
        const std::uint64_t appended = state.history.appended();
        const std::size_t steady = state.history.steady();
        state.meters->drain_into(state.history);
        const std::uint64_t added = state.history.appended() - appended;
        // Frames like the newest change nothing once the scope's whole window
        // holds only such frames: the meters read the same, the scope scrolls
        // a picture that looks the same.
        const bool repeats = steady >= kScopeColumns && state.history.steady() == steady + added;
        if (added > 0 && !repeats) news = true;
        if (state.meters->sample_rate() != from.sample_rate) news = true;
    }
    if (!news) {
        const auto entries = state.params->entries();
        if (from.values.size() != 2 * entries.size()) return true;
        for (std::size_t i = 0; i < entries.size() && !news; ++i) {
            news = entries[i].param->unmodulated_normalized() != from.values[2 * i] ||
                   entries[i].param->normalized() != from.values[2 * i + 1];
        }
    }
    return news || newer_version(state) != from.newer_version ||
           state.params->ab_slots().active() != from.ab_active ||
           state.params->current_preset().name() != from.preset_name;
}

// The parameters must not be null, as the size and open methods dereference them untested. The
// meters may be null; drawing then skips the drain.
SornEditor::SornEditor(std::shared_ptr<plugin::ParameterSet> params,
                       std::shared_ptr<plugin::MeterExchange> meters, UpdateHooks hooks)
    : state_(std::move(params), std::move(meters), std::move(hooks)) {}

framework::EditorGeometry SornEditor::geometry() const {
    const auto& size = state_.params->editor_size();
    return {size->width.load(std::memory_order_relaxed),
            size->height.load(std::memory_order_relaxed),
            size->scale.load(std::memory_order_relaxed)};
}

// NaN, infinity, zero and negative scales are ignored and the previous scale stays.
void SornEditor::set_scale(float scale) {
    if (std::isfinite(scale) && scale > 0.0f)
        state_.params->editor_size()->scale.store(scale, std::memory_order_relaxed);
}

// The same defaults that set_size clamps to, so a host that respects this minimum gets the size it
// asked for.
std::optional<framework::LogicalSize> SornEditor::minimum_size() const {
    return framework::LogicalSize{plugin::EditorSize::kDefaultWidth,
                                  plugin::EditorSize::kDefaultHeight};
}

// One non-finite side rejects the whole size. Otherwise each side is raised to its minimum on its
// own, so a size too narrow but tall enough keeps its height.
void SornEditor::set_size(framework::LogicalSize size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    const auto& record = state_.params->editor_size();
    record->width.store(std::max(size.width, plugin::EditorSize::kDefaultWidth),
                        std::memory_order_relaxed);
    record->height.store(std::max(size.height, plugin::EditorSize::kDefaultHeight),
                         std::memory_order_relaxed);
}

float SornEditor::content_scale(framework::LogicalSize window) const {
    return content_zoom(window.width, window.height);
}

bool SornEditor::wants_keyboard() const {
    std::lock_guard lock(mutex_);
    return state_.text_entry_active;
}

void SornEditor::set_open(bool open) {
    // The lock keeps a frame from starting a new gesture while the open ones are being ended.
    // Before the first build there is no setter and nothing to end.
    std::lock_guard lock(mutex_);
    // A drag still under way when the window goes ends with it.
    if (!open && state_.setter) state_.gestures.end_all(*state_.setter);
    state_.params->editor_size()->set_open(open);
}

void SornEditor::build(framework::gui::GuiContext& ui,
                       std::shared_ptr<framework::ParamSetter> setter) {
    std::lock_guard lock(mutex_);
    build_editor(ui, state_, std::move(setter));
}

void SornEditor::draw(framework::gui::GuiContext& ui) {
    std::lock_guard lock(mutex_);
    draw_frame(ui, state_);
}

bool SornEditor::wants_frame() {
    std::lock_guard lock(mutex_);
    return has_news(state_);
}

}  // namespace sorn::editor
