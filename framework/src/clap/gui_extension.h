#pragma once
// The editor embedded through "clap.gui": one ClapGui per instance whose
// product has an editor. It opens the framework's EditorWindow in the host's
// window and, on Linux, drives it from the host's run loop: a timer from
// "clap.timer-support" draws the frames and the window's X connection is
// watched through "clap.posix-fd-support". On Windows the window paces
// itself with a timer on the host's GUI thread.
//
// Main (GUI) thread only; creating and opening allocate.

#include <cstdint>
#include <memory>

#include "sorn/framework/clap/abi/ext/gui.h"
#include "sorn/framework/clap/abi/ext/posix_fd_support.h"
#include "sorn/framework/clap/abi/ext/timer_support.h"
#include "sorn/framework/core/instance_core.h"

namespace sorn::framework {
class Editor;
namespace gui {
class EditorWindow;
}
}  // namespace sorn::framework

namespace sorn::framework::clap {

class ClapPlugin;

class ClapGui final : public StateListener {
public:
    ClapGui(ClapPlugin& plugin, Editor& editor);
    ~ClapGui() override;
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // The API of this build, never floating.
    static bool is_api_supported(const char* api, bool is_floating);

    // false (with an error line) for another API, a floating window, a second
    // create, or, on Linux, a host without timer support.
    bool create(const char* api, bool is_floating);
    // Closes any window and gives the host back its timer and descriptor.
    void destroy();
    bool set_scale(double scale);
    // Physical pixels: the logical size times the scale.
    bool get_size(std::uint32_t* width, std::uint32_t* height) const;
    // Resizable exactly when the editor has a minimum size; then any size at
    // least that large. A fixed editor adjusts every wish to its own size.
    [[nodiscard]] bool can_resize() const;
    bool get_resize_hints(clap_gui_resize_hints_t* hints) const;
    bool adjust_size(std::uint32_t* width, std::uint32_t* height) const;
    // false (with an error line for a resizable editor), changing nothing,
    // for a size adjust_size would change; otherwise the window re-lays.
    bool set_size(std::uint32_t width, std::uint32_t height);
    // Opens the window inside the host's; false when it cannot be had.
    bool set_parent(const clap_window_t* window);
    bool show();
    bool hide();

    void on_timer(clap_id timer_id);
    void on_fd(int fd, clap_posix_fd_flags_t flags);

    // After a state load: an open window redraws from the new values at once.
    void state_loaded() override;

    [[nodiscard]] bool created() const noexcept { return created_; }

private:
    void close_window();

    ClapPlugin& plugin_;
    Editor& editor_;
    std::unique_ptr<gui::EditorWindow> window_;
    bool created_ = false;
    bool visible_ = true;
    const clap_host_timer_support_t* host_timers_ = nullptr;
    const clap_host_posix_fd_support_t* host_fds_ = nullptr;
    clap_id timer_id_ = CLAP_INVALID_ID;
    int fd_ = -1;
};

const clap_plugin_gui_t* gui_extension() noexcept;
const clap_plugin_timer_support_t* timer_support_extension() noexcept;
const clap_plugin_posix_fd_support_t* posix_fd_support_extension() noexcept;

}  // namespace sorn::framework::clap
