#include "gui_extension.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "clap_plugin.h"
#include "sorn/framework/gui/editor.h"
#include "sorn/framework/gui/editor_sizing.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/framework/log/logger.h"

namespace sorn::framework::clap {

namespace {

#ifdef _WIN32
// The one window API offered to the host, and the one that create and set_parent accept.
constexpr const char* kNativeApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kNativeApi = CLAP_WINDOW_API_X11;
#endif

void gui_error(const std::string& message) {
    log_error(kFrameworkLogTarget, "Editor: " + message);
}

}  // namespace

ClapGui::ClapGui(ClapPlugin& plugin, Editor& editor) : plugin_(plugin), editor_(editor) {}

// Covers a host that never called destroy; after an earlier destroy it finds nothing left to
// release.
ClapGui::~ClapGui() {
    destroy();
}

bool ClapGui::is_api_supported(const char* api, bool is_floating) {
    return api != nullptr && !is_floating && std::string_view(api) == kNativeApi;
}

// Opens no window yet, as the parent is still unknown. A failure leaves no timer behind, so the
// host may try again.
bool ClapGui::create(const char* api, bool is_floating) {
    if (!is_api_supported(api, is_floating)) {
        gui_error(std::string("window API ") + (api != nullptr ? api : "(none)") +
                  (is_floating ? " (floating)" : "") + " is not supported");
        return false;
    }
    if (created_) {
        gui_error("the host created the editor twice");
        return false;
    }
#ifndef _WIN32
    // Nothing else would ever draw a frame or read the window's events.
    host_timers_ = plugin_.host_extension<clap_host_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (host_timers_ == nullptr || host_timers_->register_timer == nullptr ||
        host_timers_->unregister_timer == nullptr) {
        host_timers_ = nullptr;
        gui_error("the host offers no timer support");
        return false;
    }
    // Starts out invalid, so a host that reports success without filling in an id is also treated
    // as refusing.
    clap_id id = CLAP_INVALID_ID;
    if (!host_timers_->register_timer(plugin_.host(), gui::EditorWindow::kFrameIntervalMs, &id) ||
        id == CLAP_INVALID_ID) {
        host_timers_ = nullptr;
        gui_error("the host refused a frame timer");
        return false;
    }
    timer_id_ = id;
    // Optional, unlike the timer. An extension lacking either function is dropped whole, so later
    // code need only test the pointer.
    host_fds_ = plugin_.host_extension<clap_host_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
    if (host_fds_ != nullptr &&
        (host_fds_->register_fd == nullptr || host_fds_->unregister_fd == nullptr)) {
        host_fds_ = nullptr;
    }
#endif
    created_ = true;
    visible_ = true;
    return true;
}

void ClapGui::close_window() {
    if (window_ == nullptr) return;
    // Must precede the reset: the descriptor comes from the window, and the host should not go on
    // watching one whose window is gone.
    if (fd_ >= 0 && host_fds_ != nullptr) host_fds_->unregister_fd(plugin_.host(), fd_);
    fd_ = -1;
    window_.reset();
}

void ClapGui::destroy() {
    // Comes first because it still needs host_fds_, which is cleared below.
    close_window();
    if (timer_id_ != CLAP_INVALID_ID && host_timers_ != nullptr) {
        host_timers_->unregister_timer(plugin_.host(), timer_id_);
    }
    // Back to the initial state, so a second destroy does nothing and create can start afresh.
    timer_id_ = CLAP_INVALID_ID;
    host_timers_ = nullptr;
    host_fds_ = nullptr;
    created_ = false;
}

// Any finite positive scale is taken, clamped to what the editor can draw.
bool ClapGui::set_scale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) return false;
    const auto s = static_cast<float>(std::clamp(scale, static_cast<double>(gui::kMinScale),
                                                 static_cast<double>(gui::kMaxScale)));
    if (window_ != nullptr) {
        window_->set_scale(s);
    } else {
        gui::apply_scale(editor_, s);
    }
    return true;
}

namespace {

// Brings a signed 64-bit size into the host's unsigned range: -5 becomes 0 and 5000000000 becomes
// 4294967295, where a plain cast would wrap around.
std::uint32_t clamp_u32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

}  // namespace

bool ClapGui::get_size(std::uint32_t* width, std::uint32_t* height) const {
    if (width == nullptr || height == nullptr) return false;
    const gui::PixelSize size = gui::pixel_size(editor_);
    *width = clamp_u32(size.width);
    *height = clamp_u32(size.height);
    return true;
}

bool ClapGui::can_resize() const {
    // Having a minimum size is what marks an editor as resizable; there is no separate flag.
    return editor_.minimum_size().has_value();
}

bool ClapGui::get_resize_hints(clap_gui_resize_hints_t* hints) const {
    if (hints == nullptr || !can_resize()) return false;
    // Any width with any height: the layout follows the rectangle.
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = false;
    // The ratio has no meaning while preserve_aspect_ratio is false; zeros keep the host from
    // reading leftover values.
    hints->aspect_ratio_width = 0;
    hints->aspect_ratio_height = 0;
    return true;
}

bool ClapGui::adjust_size(std::uint32_t* width, std::uint32_t* height) const {
    if (width == nullptr || height == nullptr) return false;
    // Both values are input and output: the host's wish is read here and overwritten with the size
    // the editor would accept.
    const gui::PixelSize size = gui::adjusted_pixel_size(editor_, {*width, *height});
    *width = clamp_u32(size.width);
    *height = clamp_u32(size.height);
    return true;
}

bool ClapGui::set_size(std::uint32_t width, std::uint32_t height) {
    const gui::PixelSize wish{width, height};
    const gui::PixelSize allowed = gui::adjusted_pixel_size(editor_, wish);
    if (allowed != wish) {
        // A resizable editor's host should have asked adjust_size first.
        if (can_resize()) {
            const gui::PixelSize smallest = gui::adjusted_pixel_size(editor_, {0, 0});
            const std::int64_t largest = gui::max_pixel_side();
            const bool below = wish.width < smallest.width || wish.height < smallest.height;
            gui_error("set_size " + std::to_string(width) + " x " + std::to_string(height) +
                      (below ? " is below the smallest size " + std::to_string(smallest.width) +
                                   " x " + std::to_string(smallest.height)
                             : " is beyond the largest size " + std::to_string(largest) + " x " +
                                   std::to_string(largest)));
        }
        return false;
    }
    if (!can_resize()) return true;  // the size it already has
    const LogicalSize size = gui::logical_size(editor_, wish);
    if (window_ != nullptr) {
        window_->set_size(size);
    } else {
        editor_.set_size(size);
    }
    return true;
}

// Opens the window inside the host's. It needs a successful create first, which on X11 has also
// set up the frame timer.
bool ClapGui::set_parent(const clap_window_t* window) {
    if (!created_) {
        gui_error("set_parent before create");
        return false;
    }
    if (window == nullptr || window->api == nullptr ||
        std::string_view(window->api) != kNativeApi) {
        gui_error("set_parent with a window of another API");
        return false;
    }
    // Lets the host call this again with another parent: the old window and its descriptor go
    // before the new one opens.
    close_window();
#ifdef _WIN32
    // Both kinds of handle travel as one integer type: a pointer on Windows, a numeric window id
    // on X11.
    const auto handle = reinterpret_cast<std::uintptr_t>(window->win32);
#else
    const auto handle = static_cast<std::uintptr_t>(window->x11);
#endif
    // The setter is the plug-in's own and outlives every window it serves.
    std::shared_ptr<ParamSetter> setter(std::shared_ptr<void>{}, &plugin_.param_setter());
    // The setter shares an empty owner and so has no reference count; dropping the last copy
    // deletes nothing.
    window_ = gui::EditorWindow::open(editor_, std::move(setter), {gui::kNativeApi, handle});
    if (window_ == nullptr) return false;  // the window shell logged why
    const int fd = window_->fd();
    // fd_ is set only once the host has agreed to watch the descriptor. Otherwise it stays -1,
    // close_window unregisters nothing, and the window lives on the timer alone.
    if (fd >= 0 && host_fds_ != nullptr &&
        host_fds_->register_fd(plugin_.host(), fd, CLAP_POSIX_FD_READ)) {
        fd_ = fd;
    }
    return true;
}

bool ClapGui::show() {
    // Only the flag changes, and on_timer acts on it at the next tick. The result tells whether
    // the editor has been created.
    visible_ = true;
    return created_;
}

bool ClapGui::hide() {
    visible_ = false;
    return created_;
}

void ClapGui::on_timer(clap_id timer_id) {
    // Ticks can arrive between create and set_parent, when there is no window yet.
    if (timer_id != timer_id_ || window_ == nullptr) return;
    if (visible_) {
        window_->on_timer();
    } else {
        window_->on_fd();  // keep the connection drained while nothing is drawn
    }
}

void ClapGui::on_fd(int fd, clap_posix_fd_flags_t flags) {
    // With no descriptor registered fd_ is -1, so no real descriptor matches it.
    if (window_ == nullptr || fd != fd_ || (flags & CLAP_POSIX_FD_READ) == 0) return;
    window_->on_fd();
}

void ClapGui::state_loaded() {
    if (window_ != nullptr && visible_) {
        window_->request_frame();
        window_->on_timer();
    }
}

namespace {

// Null for a product without an editor; the functions below then do nothing or answer false.
ClapGui* gui_of(const clap_plugin_t* plugin) {
    return ClapPlugin::from(plugin).gui();
}

bool gui_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    return ClapGui::is_api_supported(api, is_floating);
}

bool gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    // Both results are written or neither is.
    if (api == nullptr || is_floating == nullptr) return false;
    *api = kNativeApi;
    *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->create(api, is_floating);
}

void gui_destroy(const clap_plugin_t* plugin) {
    if (ClapGui* g = gui_of(plugin)) g->destroy();
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->set_scale(scale);
}

bool gui_get_size(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->get_size(width, height);
}

bool gui_can_resize(const clap_plugin_t* plugin) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->can_resize();
}

bool gui_get_resize_hints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->get_resize_hints(hints);
}

bool gui_adjust_size(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->adjust_size(width, height);
}

bool gui_set_size(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->set_size(width, height);
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->set_parent(window);
}

// Only floating windows have a transient parent or a title of their own.
bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) {
    return false;
}

void gui_suggest_title(const clap_plugin_t*, const char*) {}

bool gui_show(const clap_plugin_t* plugin) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->show();
}

bool gui_hide(const clap_plugin_t* plugin) {
    ClapGui* g = gui_of(plugin);
    return g != nullptr && g->hide();
}

// Filled by position, so the order must follow the declaration of clap_plugin_gui_t.
constexpr clap_plugin_gui_t kGuiTable{&gui_is_api_supported,
                                      &gui_get_preferred_api,
                                      &gui_create,
                                      &gui_destroy,
                                      &gui_set_scale,
                                      &gui_get_size,
                                      &gui_can_resize,
                                      &gui_get_resize_hints,
                                      &gui_adjust_size,
                                      &gui_set_size,
                                      &gui_set_parent,
                                      &gui_set_transient,
                                      &gui_suggest_title,
                                      &gui_show,
                                      &gui_hide};

// Passes the id on unchecked; ClapGui compares it with the timer it registered.
void timer_on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
    if (ClapGui* g = gui_of(plugin)) g->on_timer(timer_id);
}
constexpr clap_plugin_timer_support_t kTimerTable{&timer_on_timer};

void fd_on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags) {
    if (ClapGui* g = gui_of(plugin)) g->on_fd(fd, flags);
}
constexpr clap_plugin_posix_fd_support_t kFdTable{&fd_on_fd};

}  // namespace

// One constant table serves all instances and lives as long as the library; the instance is found
// through the plugin argument of each call.
const clap_plugin_gui_t* gui_extension() noexcept {
    return &kGuiTable;
}
const clap_plugin_timer_support_t* timer_support_extension() noexcept {
    return &kTimerTable;
}
const clap_plugin_posix_fd_support_t* posix_fd_support_extension() noexcept {
    return &kFdTable;
}

}  // namespace sorn::framework::clap
