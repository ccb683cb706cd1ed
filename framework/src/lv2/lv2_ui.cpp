/*
 * Opens the product's editor inside an LV2 host's X11 window and carries its edits to the host.
 * instantiate takes the parent window and the plug-in instance from the host's features and builds
 * an Lv2Ui, which owns the window and acts as the editor's ParamSetter. An edit changes the
 * instance directly and is then reported as a control port write. The host has to keep calling
 * idle, which drives the window's timer.
 */
#include "lv2_ui.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "features.h"
#include "lv2_plugin.h"
#include "sorn/framework/gui/editor.h"
#include "sorn/framework/gui/editor_sizing.h"
#include "sorn/framework/gui/editor_window.h"
#include "sorn/framework/log/logger.h"

namespace sorn::framework::lv2 {

namespace {

void ui_error(const std::string& message) {
    log_error(kFrameworkLogTarget, "Editor: " + message);
}

// Plug-in and editor are held by reference and have to outlive the UI. widget, idle and resize use
// window_ unchecked, so they may be called only after open has returned true.
class Lv2Ui final : public ParamSetter {
public:
    Lv2Ui(Lv2Plugin& plugin, Editor& editor, LV2UI_Write_Function write,
          LV2UI_Controller controller, const LV2UI_Resize* host_resize, const LV2UI_Touch* touch)
        : plugin_(plugin),
          editor_(editor),
          write_(write),
          controller_(controller),
          host_resize_(host_resize),
          touch_(touch) {}
    ~Lv2Ui() override = default;
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    // The setter shares ownership with an empty shared_ptr: it points at this object but does not
    // delete it when the window lets go.
    bool open(std::uintptr_t parent) {
        // The setter is the UI's own and outlives its window.
        std::shared_ptr<ParamSetter> setter(std::shared_ptr<void>{}, this);
        window_ = gui::EditorWindow::open(editor_, std::move(setter),
                                          {gui::ParentWindow::Api::x11, parent});
        if (window_ == nullptr) return false;  // the window shell logged why
        tell_host_size();
        return true;
    }

    [[nodiscard]] LV2UI_Widget widget() const {
        // The reverse of what instantiate does with the parent: the X11 window id travels as a
        // pointer value.
        return reinterpret_cast<LV2UI_Widget>(window_->handle());
    }

    int idle() {
        window_->on_timer();
        // Zero asks the host to go on calling; any other value would mean that the UI has closed.
        return 0;
    }

    // The host gave its window another size, in pixels.
    int resize(int width, int height) {
        if (width <= 0 || height <= 0) return 1;
        // The editor may not allow the size asked for. If the host gives 801 by 600 and the editor
        // allows 800 by 600, the window takes the latter and the host is told. An allowed size is
        // not reported back, which keeps the two from answering each other.
        const gui::PixelSize allowed = gui::adjusted_pixel_size(editor_, {width, height});
        window_->set_size(gui::logical_size(editor_, allowed));
        if (allowed != gui::PixelSize{width, height}) tell_host_size();
        return 0;
    }

    void begin_edit(const Param& param) override { touch(param, true); }
    void set_normalized(const Param& param, float normalized) override {
        const auto port = plugin_.port_of(param);
        if (!port) return;
        // The editor hands in a const Param, so the writable one is fetched by its port number,
        // which is also its index.
        Param& own = *plugin_.core().param_entry(*port).param;
        // The instance is set before the host hears of it, so that when the host puts the value in
        // the port, apply_control_ports finds it already in place.
        own.set_normalized(normalized);
        // Read back after setting, so the host gets what the parameter really holds, and without
        // modulation, which would otherwise end up in the host's stored value.
        const float value = port_value(own, own.unmodulated_plain());
        // Format 0 means a plain float for a control port.
        write_(controller_, *port, sizeof(float), 0, &value);
    }
    void end_edit(const Param& param) override { touch(param, false); }

private:
    void touch(const Param& param, bool grabbed) {
        const auto port = plugin_.port_of(param);
        // ui:touch is optional, so without it the edit simply goes unannounced.
        if (port && touch_ != nullptr && touch_->touch != nullptr) {
            touch_->touch(touch_->handle, *port, grabbed);
        }
    }

    void tell_host_size() {
        if (host_resize_ == nullptr || host_resize_->ui_resize == nullptr) return;
        const gui::PixelSize size = gui::pixel_size(editor_);
        host_resize_->ui_resize(host_resize_->handle, static_cast<int>(size.width),
                                static_cast<int>(size.height));
    }

    Lv2Plugin& plugin_;
    Editor& editor_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Resize* host_resize_;
    const LV2UI_Touch* touch_;
    // Declared last and so destroyed first, while the members the window's setter uses still
    // exist.
    std::unique_ptr<gui::EditorWindow> window_;
};

// The host's ui:scaleFactor among its options, when it gives one.
std::optional<float> host_scale(const LV2_Feature* const* features) {
    const auto* options =
        static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (options == nullptr || map == nullptr) return std::nullopt;
    // Option keys and types are numbers the host assigns, so both URIs are mapped before the
    // search.
    const LV2_URID scale_key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID float_type = map->map(map->handle, LV2_ATOM__Float);
    // The array ends at an entry with key 0.
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != scale_key || o->type != float_type || o->size != sizeof(float) ||
            o->value == nullptr) {
            continue;
        }
        float scale = 0;
        // Copied bytewise, which asks nothing of the alignment of the host's pointer.
        std::memcpy(&scale, o->value, sizeof scale);
        // A zero, negative or non-finite scale is passed over, and the search goes on.
        if (std::isfinite(scale) && scale > 0.0f) return scale;
    }
    return std::nullopt;
}

Lv2Ui* self(LV2UI_Handle handle) {
    return static_cast<Lv2Ui*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // A Window id travels as the feature's pointer value.
    const auto parent = reinterpret_cast<std::uintptr_t>(feature(features, LV2_UI__parent));
    if (parent == 0) {
        ui_error("the LV2 host offers no parent window (ui:parent)");
        return nullptr;
    }
    Lv2Plugin* plugin =
        Lv2Plugin::from_handle(const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI)));
    // Covers both a missing feature and a handle that does not carry this library's mark.
    if (plugin == nullptr) {
        ui_error("the LV2 host offers no instance-access; use its own controls");
        return nullptr;
    }
    Editor* editor = plugin->core().instance().editor();
    if (editor == nullptr || write == nullptr || widget == nullptr) return nullptr;
    // The window opens at the host's scale (HiDPI screens).
    if (const auto scale = host_scale(features)) editor->set_scale(*scale);
    try {
        auto ui = std::make_unique<Lv2Ui>(
            *plugin, *editor, write, controller,
            static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)),
            static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch)));
        // On failure the unique_ptr destroys the UI, and the host's widget is left untouched.
        if (!ui->open(parent)) return nullptr;
        *widget = ui->widget();
        // Asked first so that the message is not put together when tracing is off.
        if (log_enabled(LogLevel::trace)) {
            // Which hosts offer what, for whoever reads the log.
            const auto offered = [features](const char* uri) {
                return feature(features, uri) != nullptr ? "yes" : "no";
            };
            log_trace(kFrameworkLogTarget, std::string("Editor: open as an LV2 UI (host resize: ") +
                                               offered(LV2_UI__resize) +
                                               ", touch: " + offered(LV2_UI__touch) + ")");
        }
        // The host owns the UI until it calls cleanup.
        return ui.release();
    } catch (const std::exception& e) {
        ui_error(std::string("cannot open: ") + e.what());
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) {
    delete self(handle);
}

// The editor reads every value from the instance itself on every frame.
void port_event(LV2UI_Handle, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {}

int idle(LV2UI_Handle handle) {
    return self(handle)->idle();
}
constexpr LV2UI_Idle_Interface kIdle{&idle};

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    // The host passes the UI's own handle here, which is why the shared kResize table can leave
    // its handle null.
    return self(handle)->resize(width, height);
}
constexpr LV2UI_Resize kResize{nullptr, &resize};

const void* extension_data(const char* uri) {
    if (uri == nullptr) return nullptr;
    const std::string_view name(uri);
    if (name == LV2_UI__idleInterface) return &kIdle;
    if (name == LV2_UI__resize) return &kResize;
    return nullptr;
}

}  // namespace

LV2UI_Descriptor ui_table(const char* uri) {
    return LV2UI_Descriptor{uri, &instantiate, &cleanup, &port_event, &extension_data};
}

}  // namespace sorn::framework::lv2
