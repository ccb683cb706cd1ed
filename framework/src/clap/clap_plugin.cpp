/*
 * Carries the host's calls on a CLAP instance to the format-neutral core and the core's and
 * editor's requests back to the host. Host calls arrive at static functions, which recover the
 * object from plugin_data; init must come before anything that uses the host's extensions. In each
 * block, events are applied first and audio is rendered after. Main-thread work is queued,
 * announced with request_callback and run in on_main_thread. Editor edits change the core's
 * parameter at once, then queue a gesture and ask the host for a flush.
 */
#include "clap_plugin.h"

#include <cmath>
#include <limits>
#include <string>

#include "param_values.h"
#include "preset_discovery.h"
#include "sorn/framework/core/host_block.h"
#include "sorn/framework/log/logger.h"

namespace sorn::framework::clap {

// The record handed to the host lives inside this object and carries its address as plugin_data,
// which is why the class can't be copied. The descriptor is kept by pointer and must outlive the
// instance.
ClapPlugin::ClapPlugin(const PluginDescription& description,
                       const clap_plugin_descriptor_t* descriptor, const clap_host_t* host)
    : plugin_{descriptor,
              this,
              &init,
              &destroy,
              &activate,
              &deactivate,
              &start_processing,
              &stop_processing,
              &reset,
              &process,
              &get_extension,
              &on_main_thread},
      host_(host),
      core_(description),
      setter_(*this) {
    core_.set_main_thread_waker(this);
    core_.set_state_listener(this);
    // Without an editor gui_ stays null, and get_extension then offers no window.
    if (Editor* editor = core_.instance().editor()) {
        gui_ = std::make_unique<ClapGui>(*this, *editor);
        set_editor_listener(gui_.get());
    }
}

// Takes the wiring down while every member is still alive. The listener goes first because it is a
// bare pointer to the object gui_ owns, and the window closes before the core is deactivated.
ClapPlugin::~ClapPlugin() {
    // A host that destroys the instance with its editor open still gets its
    // timer and descriptor back.
    set_editor_listener(nullptr);
    gui_.reset();
    core_.set_state_listener(nullptr);
    core_.deactivate();
    core_.set_main_thread_waker(nullptr);
}

bool ClapPlugin::init(const clap_plugin_t* plugin) {
    ClapPlugin& self = from(plugin);
    // Host extensions may only be queried from init on.
    self.host_params_ = self.host_extension<clap_host_params_t>(CLAP_EXT_PARAMS);
    self.host_thread_check_ = self.host_extension<clap_host_thread_check_t>(CLAP_EXT_THREAD_CHECK);
    // A host lacking either extension is still accepted: the pointer stays null, and each use
    // tests for that.
    return true;
}

// Matches the new in create_plugin. The record is part of the deleted object, so the host's
// pointer is dead afterwards.
void ClapPlugin::destroy(const clap_plugin_t* plugin) {
    delete &from(plugin);
}

bool ClapPlugin::activate(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames,
                          std::uint32_t max_frames) {
    ClapPlugin& self = from(plugin);
    // A call from the wrong thread is only logged; activation goes on.
    self.check_main_thread("activate");
    // The isfinite test is needed for NaN, which would pass the comparison because NaN <= 0.0 is
    // false.
    if (!std::isfinite(sample_rate) || sample_rate <= 0.0) {
        log_error(kFrameworkLogTarget,
                  "Host tried to activate plugin with sample rate " + std::to_string(sample_rate));
        return false;
    }
    const BufferConfig config{static_cast<float>(sample_rate), min_frames, max_frames};
    return self.core_.activate(config);
}

void ClapPlugin::deactivate(const clap_plugin_t* plugin) {
    ClapPlugin& self = from(plugin);
    self.check_main_thread("deactivate");
    self.core_.deactivate();
}

// Resets the core, and its answer decides whether the host may start processing. With the reset
// done here, stop_processing has nothing to do.
bool ClapPlugin::start_processing(const clap_plugin_t* plugin) {
    return from(plugin).core_.reset();
}

void ClapPlugin::stop_processing(const clap_plugin_t*) {}

void ClapPlugin::reset(const clap_plugin_t* plugin) {
    from(plugin).core_.reset();
}

clap_process_status ClapPlugin::process(const clap_plugin_t* plugin,
                                        const clap_process_t* process) {
    if (process == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    ClapPlugin& self = from(plugin);
    // Values and modulation first, so the block's snapshot sees them.
    self.handle_events(process->in_events, process->out_events);
    return self.process_audio(*process);
}

// Renders into the first output port only, in 32-bit float. If that port is absent or unusable,
// the core still gets the block's frame count, with zero channels.
clap_process_status ClapPlugin::process_audio(const clap_process_t& p) noexcept {
    const std::uint32_t frames = p.frames_count;
    AudioBuffer buffer{nullptr, 0, frames};
    if (p.audio_outputs_count > 0 && p.audio_outputs != nullptr &&
        p.audio_outputs[0].data32 != nullptr) {
        clap_audio_buffer_t& out = p.audio_outputs[0];
        const clap_audio_buffer_t* in = p.audio_inputs_count > 0 && p.audio_inputs != nullptr &&
                                                p.audio_inputs[0].data32 != nullptr
                                            ? &p.audio_inputs[0]
                                            : nullptr;
        const HostChannels channels{in != nullptr ? in->data32 : nullptr,
                                    in != nullptr ? in->channel_count : 0u, out.data32,
                                    out.channel_count};
        // The maximum means no channel limit from this side. The result must equal the host's
        // channel count: with 2 outputs, 2 is rendered, and any other result leaves the buffer at
        // zero channels.
        const std::size_t usable =
            prepare_host_block(channels, frames, NullOutputChannel::DropsTheBlock,
                               std::numeric_limits<std::size_t>::max());
        if (usable == out.channel_count) {
            // Set bits tell the host that a channel holds one constant value; a stale bit would
            // misdescribe the samples about to be written.
            out.constant_mask = 0;
            buffer.channels = out.data32;
            buffer.channel_count = usable;
        }
    }
    const ProcessStatus status = core_.process(buffer);
    return status == ProcessStatus::Normal ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

// Null tells the host an extension is unsupported. The tables belong to no instance, so their
// functions find theirs through the plugin argument.
const void* ClapPlugin::get_extension(const clap_plugin_t* plugin, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    const std::string_view name(id);
    if (name == CLAP_EXT_AUDIO_PORTS) return audio_ports_extension();
    if (name == CLAP_EXT_AUDIO_PORTS_CONFIG) return audio_ports_config_extension();
    if (name == CLAP_EXT_LATENCY) return latency_extension();
    if (name == CLAP_EXT_PARAMS) return params_extension();
    if (name == CLAP_EXT_RENDER) return render_extension();
    if (name == CLAP_EXT_STATE) return state_extension();
    if (name == CLAP_EXT_TAIL) return tail_extension();
    if (name == CLAP_EXT_TRACK_INFO) return track_info_extension();
    if (name == CLAP_EXT_REMOTE_CONTROLS) return remote_controls_extension();
    if (name == CLAP_EXT_PRESET_LOAD || name == CLAP_EXT_PRESET_LOAD_COMPAT) {
        return preset_load_extension();
    }
    if (from(plugin).gui_ != nullptr) {
        if (name == CLAP_EXT_GUI) return gui_extension();
#ifndef _WIN32
        // The host's run loop drives the window through these two.
        if (name == CLAP_EXT_TIMER_SUPPORT) return timer_support_extension();
        if (name == CLAP_EXT_POSIX_FD_SUPPORT) return posix_fd_support_extension();
#endif
    }
    // Tested first so that the message string is not built when trace logging is off.
    if (log_enabled(LogLevel::trace)) {
        log_trace(kFrameworkLogTarget,
                  "Host tried to query unknown extension " + std::string(name));
    }
    return nullptr;
}

// Serves both the core's wake-ups and queued tasks, so either step may find nothing to do.
void ClapPlugin::on_main_thread(const clap_plugin_t* plugin) {
    ClapPlugin& self = from(plugin);
    self.core_.flush_deferred_logs();
    self.tasks_.run_pending();
}

void ClapPlugin::request_main_thread() noexcept {
    if (host_->request_callback != nullptr) {
        host_->request_callback(host_);
    }
}

void ClapPlugin::run_on_main_thread(MainThreadQueue::Task task) {
    // Only a push into an empty queue asks for a callback: three tasks pushed before it arrives
    // cost one request, and run_pending runs all three.
    if (tasks_.push(std::move(task))) {
        request_main_thread();
    }
}

void ClapPlugin::state_loaded() {
    // The host re-reads every value; an open editor redraws from them.
    run_on_main_thread([this] {
        // Runs from the queue, not inside the load. The captured this stays valid because the
        // queue is a member: tasks still pending at destruction are dropped with it.
        if (host_params_ != nullptr && host_params_->rescan != nullptr) {
            host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
        }
        // Read when the task runs, so an editor removed after queueing is skipped.
        if (editor_listener_ != nullptr) {
            editor_listener_->state_loaded();
        }
    });
}

// Without a usable thread-check extension the thread can't be judged, so the call counts as fine.
bool ClapPlugin::check_main_thread(const char* function) const {
    if (host_thread_check_ == nullptr || host_thread_check_->is_main_thread == nullptr ||
        host_thread_check_->is_main_thread(host_)) {
        return true;
    }
    log_error(kFrameworkLogTarget,
              std::string("Host called ") + function + " outside the main thread");
    return false;
}

void GestureSetter::send(std::uint16_t type, const Param& param, double value) {
    const auto id = plugin_.core().param_id_of(param);
    if (!id) {
        return;
    }
    // Queued before the flush request, so a host that flushes immediately already finds the
    // gesture.
    plugin_.gestures().push(Gesture{type, *id, value});
    const clap_host_params_t* host_params = plugin_.host_params();
    if (host_params != nullptr && host_params->request_flush != nullptr) {
        host_params->request_flush(plugin_.host());
    }
}

void GestureSetter::begin_edit(const Param& param) {
    send(CLAP_EVENT_PARAM_GESTURE_BEGIN, param, 0.0);
}

void GestureSetter::set_normalized(const Param& param, float normalized) {
    const auto id = plugin_.core().param_id_of(param);
    // The editor holds a const Param; the id leads to the core's own writable one.
    Param* own = id ? plugin_.core().find_param(*id) : nullptr;
    if (own == nullptr) {
        return;
    }
    own->set_normalized(normalized);
    // Sends the value read back after storing, without modulation, because CLAP carries modulation
    // in separate events.
    send(CLAP_EVENT_PARAM_VALUE, *own, to_clap_value(*own, own->unmodulated_normalized()));
}

void GestureSetter::set_plain(const Param& param, float plain) {
    const auto id = plugin_.core().param_id_of(param);
    Param* own = id ? plugin_.core().find_param(*id) : nullptr;
    // A refused value ends here, so the host never hears of one that was not stored.
    if (own == nullptr || !own->set_plain(plain)) {
        return;
    }
    // In double: the value the host sends back names the stored plain value.
    send(CLAP_EVENT_PARAM_VALUE, *own,
         to_clap_value(*own, own->plain_to_host_normalized(own->unmodulated_plain())));
}

void GestureSetter::end_edit(const Param& param) {
    send(CLAP_EVENT_PARAM_GESTURE_END, param, 0.0);
}

}  // namespace sorn::framework::clap
