/*
 * Decides whether ImGui or the host gets a key event; modifiers are set before the key.
 */
#include "host_keys.h"

namespace sorn::framework::gui {

bool feed_host_key(GuiContext& ui, HostKeysDown& down, bool wants_keyboard, const HostKey& k) {
    const int index = k.key ? static_cast<int>(*k.key) : -1;
    const bool known = index >= 0 && index < static_cast<int>(Key::count);
    const bool release_owed = !k.down && known && down[index];
    if (!release_owed && !wants_keyboard) return false;
    ui.modifiers(k.ctrl, k.shift, k.alt, k.super);
    if (known) {
        ui.key(*k.key, k.down);
        down[index] = k.down;
    }
    // Text typed with Ctrl held belongs to a shortcut and is not entered.
    if (k.down && k.text != 0 && !k.ctrl) ui.text(k.text);
    return true;
}

}  // namespace sorn::framework::gui
