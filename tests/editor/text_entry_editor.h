#pragma once
// The smallest editor with a text entry: one ImGui InputText near the top
// left of a 400 × 200 window, which wants the keyboard exactly while the
// entry is active. It lets the window shells' keyboard handling be tested
// in real windows with nothing of Sorn in the way.

#include <imgui.h>

#include <memory>
#include <string>

#include "sorn/framework/gui/editor.h"
#include "sorn/framework/gui/gui_context.h"

namespace sorn::test {

class TextEntryEditor final : public framework::Editor {
public:
    // Where a click opens the entry, and where a click misses it.
    static constexpr int kEntryX = 60;
    static constexpr int kEntryY = 30;
    static constexpr int kOutsideX = 300;
    static constexpr int kOutsideY = 150;

    [[nodiscard]] framework::EditorGeometry geometry() const override { return {400, 200, 1.0f}; }
    void set_scale(float) override {}
    [[nodiscard]] std::string_view title() const override { return "entry"; }
    void set_open(bool) override {}
    void build(framework::gui::GuiContext&, std::shared_ptr<framework::ParamSetter>) override {}

    void draw(framework::gui::GuiContext&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##entry", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorPos(ImVec2(20, 20));
        ImGui::SetNextItemWidth(200);
        if (ImGui::InputText("##value", buffer_, sizeof buffer_,
                             ImGuiInputTextFlags_EnterReturnsTrue)) {
            entered = buffer_;
        }
        active_ = ImGui::IsItemActive();
        ImGui::End();
    }

    [[nodiscard]] bool wants_keyboard() const override { return active_; }

    // The text of the last Enter.
    std::string entered;

private:
    char buffer_[64] = {};
    bool active_ = false;
};

}  // namespace sorn::test
