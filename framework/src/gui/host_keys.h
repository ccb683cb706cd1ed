#pragma once
// Keys a host hands on itself (VST3's onKeyDown/onKeyUp), fed to ImGui the
// same way by every window shell. GUI thread only.

#include <array>

#include "sorn/framework/gui/editor_window.h"
#include "sorn/framework/gui/gui_context.h"

namespace sorn::framework::gui {

// Which keys ImGui was told are down through the host.
using HostKeysDown = std::array<bool, static_cast<int>(Key::count)>;

// Takes the key when the editor wants the keyboard, and always takes the
// release of a key whose press it took, so that no key stays down in ImGui.
// Returns whether the key was taken.
bool feed_host_key(GuiContext& ui, HostKeysDown& down, bool wants_keyboard, const HostKey& k);

}  // namespace sorn::framework::gui
