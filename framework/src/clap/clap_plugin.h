#pragma once
// One CLAP plug-in instance: the clap_plugin record the host holds, the
// format-neutral InstanceCore behind it, the host's extensions, and the
// CLAP-specific plumbing (event application, editor gestures as output
// events, main-thread tasks). The extensions' function tables live in their
// own files and reach the instance through ClapPlugin::from.

#include <string>

#include <memory>

#include "gesture_queue.h"
#include "gui_extension.h"
#include "sorn/framework/clap/abi/ext/audio_ports.h"
#include "sorn/framework/clap/abi/ext/audio_ports_config.h"
#include "sorn/framework/clap/abi/ext/latency.h"
#include "sorn/framework/clap/abi/ext/params.h"
#include "sorn/framework/clap/abi/ext/remote_controls.h"
#include "sorn/framework/clap/abi/ext/render.h"
#include "sorn/framework/clap/abi/ext/state.h"
#include "sorn/framework/clap/abi/ext/tail.h"
#include "sorn/framework/clap/abi/ext/thread_check.h"
#include "sorn/framework/clap/abi/ext/track_info.h"
#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"
#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/params/param.h"
#include "sorn/framework/tasks/main_thread_queue.h"

namespace sorn::framework::clap {

class ClapPlugin;

// Editor gestures: the value is stored at once (the audio thread sees it at
// its next block) and the gesture travels to the host as output events of
// the next process or flush, which it is asked for with request_flush.
// Called on the editor's (GUI) thread.
class GestureSetter final : public ParamSetter {
public:
    explicit GestureSetter(ClapPlugin& plugin) : plugin_(plugin) {}
    void begin_edit(const Param& param) override;
    void set_normalized(const Param& param, float normalized) override;
    void set_plain(const Param& param, float plain) override;
    void end_edit(const Param& param) override;

private:
    void send(std::uint16_t type, const Param& param, double value);
    ClapPlugin& plugin_;
};

class ClapPlugin final : private MainThreadWaker, private StateListener {
public:
    ClapPlugin(const PluginDescription& description, const clap_plugin_descriptor_t* descriptor,
               const clap_host_t* host);
    ~ClapPlugin() override;
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;

    [[nodiscard]] const clap_plugin_t* plugin() const noexcept { return &plugin_; }
    static ClapPlugin& from(const clap_plugin_t* plugin) noexcept {
        return *static_cast<ClapPlugin*>(plugin->plugin_data);
    }

    [[nodiscard]] InstanceCore& core() noexcept { return core_; }
    [[nodiscard]] const clap_host_t* host() const noexcept { return host_; }
    [[nodiscard]] const clap_host_params_t* host_params() const noexcept { return host_params_; }
    [[nodiscard]] ParamSetter& param_setter() noexcept { return setter_; }
    [[nodiscard]] GestureQueue& gestures() noexcept { return gestures_; }

    // The one event path of process and flush: applies the host's parameter
    // values and modulation (core namespace only), then hands pending editor
    // gestures to the host. Audio thread while active, else main thread;
    // never allocates. Either list may be null.
    void handle_events(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // Queues work for the main thread and asks the host for a callback.
    // Not for the audio thread.
    void run_on_main_thread(MainThreadQueue::Task task);

    // Main-thread checks through the host's thread-check extension, when it
    // has one; a call from elsewhere is logged. Returns whether it was fine.
    bool check_main_thread(const char* function) const;

    // Set by the editor embedding: told after a state load, on the main thread.
    void set_editor_listener(StateListener* listener) noexcept { editor_listener_ = listener; }

    // The editor embedding; null when the product has no editor.
    [[nodiscard]] ClapGui* gui() noexcept { return gui_.get(); }

    // One of the host's extensions; null when it has none. From init on.
    template <typename T>
    const T* host_extension(const char* id) const {
        return host_->get_extension != nullptr
                   ? static_cast<const T*>(host_->get_extension(host_, id))
                   : nullptr;
    }

private:
    // clap_plugin functions
    static bool init(const clap_plugin_t* plugin);
    static void destroy(const clap_plugin_t* plugin);
    static bool activate(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames,
                         std::uint32_t max_frames);
    static void deactivate(const clap_plugin_t* plugin);
    static bool start_processing(const clap_plugin_t* plugin);
    static void stop_processing(const clap_plugin_t* plugin);
    static void reset(const clap_plugin_t* plugin);
    static clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process);
    static const void* get_extension(const clap_plugin_t* plugin, const char* id);
    static void on_main_thread(const clap_plugin_t* plugin);

    void request_main_thread() noexcept override;
    void state_loaded() override;
    clap_process_status process_audio(const clap_process_t& process) noexcept;

    clap_plugin_t plugin_;
    const clap_host_t* host_;
    const clap_host_params_t* host_params_ = nullptr;
    const clap_host_thread_check_t* host_thread_check_ = nullptr;
    InstanceCore core_;
    MainThreadQueue tasks_;
    GestureQueue gestures_;
    GestureSetter setter_;
    StateListener* editor_listener_ = nullptr;
    // Last, so that an open window closes before everything it draws from.
    std::unique_ptr<ClapGui> gui_;
};

// The extensions' function tables, one per file.
const clap_plugin_params_t* params_extension() noexcept;
const clap_plugin_state_t* state_extension() noexcept;
const clap_plugin_audio_ports_t* audio_ports_extension() noexcept;
const clap_plugin_audio_ports_config_t* audio_ports_config_extension() noexcept;
const clap_plugin_latency_t* latency_extension() noexcept;
const clap_plugin_tail_t* tail_extension() noexcept;
const clap_plugin_render_t* render_extension() noexcept;
const clap_plugin_track_info_t* track_info_extension() noexcept;
const clap_plugin_remote_controls_t* remote_controls_extension() noexcept;

}  // namespace sorn::framework::clap
