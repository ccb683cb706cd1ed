#pragma once
// One product instance as a host format drives it: the lifecycle
// (activate -> initialize, start -> reset, process) serialised without ever
// blocking the audio thread, and the saved state collected from and applied
// to the parameters. Format-neutral; the VST3 component is built on it.
//
// Threads: activate, deactivate, reset, collect_state, apply_state on the
// host's main thread; process on the audio thread (no allocation, no lock
// wait: it only tries the lock). Lifecycle misuse seen on the audio thread is
// logged later, from the next main-thread call.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "sorn/framework/plugin/description.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::framework::vst3 {

namespace lifecycle_messages {
inline constexpr std::string_view process_without_initialize =
    "Process call without prior initialization call";
inline constexpr std::string_view activate_while_processing =
    "Host tried to activate/deactivate plugin while process method is still running";
inline constexpr std::string_view lock_failed = "Failed to acquire lock on plugin while activating";
inline constexpr std::string_view activate_before_setup =
    "Host tried to activate plugin before setting up processing";
}  // namespace lifecycle_messages

class Instance {
public:
    explicit Instance(const PluginDescription& description);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    [[nodiscard]] const PluginDescription& description() const noexcept { return description_; }
    [[nodiscard]] PluginInstance& plugin() noexcept { return *plugin_; }

    // Resets every smoother to its value, then initializes the processor for
    // this layout and configuration. false when the lock cannot be had.
    bool activate(const AudioLayout& layout, const BufferConfig& config);
    void deactivate();
    [[nodiscard]] bool active() const noexcept { return active_.load(std::memory_order_acquire); }

    // Processing started (resets the processor) or stopped.
    void set_processing(bool processing);

    // Audio thread. Passes the buffer through untouched when the instance is
    // not active or the main thread holds the lock for a lifecycle change.
    ProcessStatus process(AudioBuffer& buffer) noexcept;

    // Every parameter's value before modulation, the product's version and
    // its persisted fields.
    [[nodiscard]] SavedState collect_state() const;
    // Applies a decoded state in key order: unknown ids and values of the
    // wrong kind are skipped; smoothers jump to the new values when the sample
    // rate is known. Logs "Loaded state (<json_bytes> bytes)".
    void apply_state(const SavedState& state, std::size_t json_bytes);

private:
    void report_audio_thread_misuse();

    const PluginDescription& description_;
    std::unique_ptr<PluginInstance> plugin_;
    std::timed_mutex lock_;  // held by process (tried) and lifecycle changes
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<bool> process_before_initialize_{false};
    std::atomic<float> sample_rate_{0.0f};  // 0 until the first activation
};

}  // namespace sorn::framework::vst3
