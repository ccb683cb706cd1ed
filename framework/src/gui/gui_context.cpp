#include "sorn/framework/gui/gui_context.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <utility>

namespace sorn::framework::gui {

ContextScope::ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(context);
}

ContextScope::~ContextScope() { ImGui::SetCurrentContext(previous_); }

GuiContext::GuiContext() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // The host owns persistence: no imgui.ini, no log file beside the host.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.BackendPlatformName = "sorn";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  ImGui::SetCurrentContext(previous);
}

GuiContext::~GuiContext() {
  ContextScope scope(context_);
  // The renderer must have been shut down with its GL context current; if the
  // shell could not do so, drop our handle to it without touching GL.
  if (renderer_) ImGui::GetIO().BackendRendererUserData = nullptr;
  ImGui::DestroyContext(context_);
}

bool GuiContext::init_renderer() {
  ContextScope scope(context_);
  if (renderer_) return true;
  renderer_ = ImGui_ImplOpenGL3_Init("#version 150");
  return renderer_;
}

void GuiContext::shutdown_renderer() {
  ContextScope scope(context_);
  if (!renderer_) return;
  ImGui_ImplOpenGL3_Shutdown();
  renderer_ = false;
}

void GuiContext::pointer_moved(float x, float y) {
  ContextScope scope(context_);
  ImGui::GetIO().MousePos = ImVec2(x, y);
}

void GuiContext::pointer_left() {
  ContextScope scope(context_);
  ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void GuiContext::button(PointerButton which, bool down) {
  ContextScope scope(context_);
  const int b = static_cast<int>(which);
  ImGuiIO& io = ImGui::GetIO();
  if (down) {
    io.MouseDown[b] = true;
    pressed_since_frame_[b] = true;
    release_pending_[b] = false;
  } else if (pressed_since_frame_[b]) {
    release_pending_[b] = true;
  } else {
    io.MouseDown[b] = false;
  }
}

void GuiContext::wheel(float dx, float dy) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheelH += dx;
  io.MouseWheel += dy;
}

void GuiContext::key(Key which, bool down) {
  ContextScope scope(context_);
  const int k = static_cast<int>(which);
  if (k < 0 || k >= static_cast<int>(Key::count)) return;
  ImGuiIO& io = ImGui::GetIO();
  if (down) {
    io.KeysDown[k] = true;
    key_pressed_since_frame_[k] = true;
    key_release_pending_[k] = false;
  } else if (key_pressed_since_frame_[k]) {
    key_release_pending_[k] = true;
  } else {
    io.KeysDown[k] = false;
  }
}

void GuiContext::modifiers(bool ctrl, bool shift, bool alt, bool super) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeyShift = shift;
  io.KeyAlt = alt;
  io.KeySuper = super;
}

void GuiContext::text(char32_t codepoint) {
  ContextScope scope(context_);
  if (codepoint >= 0x20 && codepoint != 0x7f) ImGui::GetIO().AddInputCharacter(codepoint);
}

void GuiContext::focus_lost() {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  for (bool& k : io.KeysDown) k = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

namespace {

Cursor to_cursor(ImGuiMouseCursor c) {
  switch (c) {
    case ImGuiMouseCursor_None: return Cursor::none;
    case ImGuiMouseCursor_TextInput: return Cursor::text;
    case ImGuiMouseCursor_Hand: return Cursor::hand;
    case ImGuiMouseCursor_ResizeAll: return Cursor::resize_all;
    case ImGuiMouseCursor_ResizeEW: return Cursor::resize_ew;
    case ImGuiMouseCursor_ResizeNS: return Cursor::resize_ns;
    case ImGuiMouseCursor_NotAllowed: return Cursor::not_allowed;
    default: return Cursor::arrow;
  }
}

}  // namespace

void GuiContext::frame(float width, float height, float scale, double dt,
                       const std::function<void(GuiContext&)>& draw) {
  ContextScope scope(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(width, height);
  io.DisplayFramebufferScale = ImVec2(scale, scale);
  io.DeltaTime = dt > 0.0 ? static_cast<float>(dt) : 1.0f / 60.0f;

  if (renderer_) {
    ImGui_ImplOpenGL3_NewFrame();
  } else if (!io.Fonts->IsBuilt()) {
    // Without a renderer (draw-list checks) the atlas is still needed on the CPU.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ImGui::NewFrame();
  // Presses seen by this frame may now be released.
  for (bool& p : pressed_since_frame_) p = false;
  for (bool& p : key_pressed_since_frame_) p = false;

  if (draw) draw(*this);

  ImGui::Render();
  if (renderer_) ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  cursor_ = io.MouseDrawCursor ? Cursor::none : to_cursor(ImGui::GetMouseCursor());

  for (int b = 0; b < 5; ++b) {
    if (release_pending_[b]) {
      io.MouseDown[b] = false;
      release_pending_[b] = false;
    }
  }
  for (int k = 0; k < static_cast<int>(Key::count); ++k) {
    if (key_release_pending_[k]) {
      io.KeysDown[k] = false;
      key_release_pending_[k] = false;
    }
  }
}

}  // namespace sorn::framework::gui
