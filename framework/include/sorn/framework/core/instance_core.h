#pragma once
// The host-format-neutral half of one plug-in instance, shared by the CLAP
// and VST3 wrappers: it owns the product's PluginInstance, looks parameters
// up by numeric id, drives the processor's lifecycle and moves the saved
// state in and out. A wrapper translates its host's calls into these and adds
// only what its format needs (events, streams, texts in its fields).
//
// Lifecycle, as the wrappers call it:
//   activate(config)   main thread: smoothers jump to their values, then the
//                      processor's initialize(selected layout, config)
//   reset()            processing starts or the host asks for a reset
//   process(buffer)    audio thread, once per block, in place
//   deactivate()       main thread
// initialize, reset and process never overlap. process and reset never wait
// for that: they claim the processor with one atomic compare-and-swap and
// give up at once when the main thread holds it (a host calling them while
// it activates is misbehaving). activate gives up too, with an error line,
// when process holds the processor; deactivate, which the host cannot see
// fail, waits on the main thread until a running process has returned.
//
// Misuse seen on the audio thread (process before any activation) is not
// logged there, since logging takes a lock: it is noted in an atomic flag and
// written by flush_deferred_logs() on the main thread. The core tells the
// wrapper through MainThreadWaker so that it can ask its host for a callback.
//
// Saved state: collect_state() / apply_state() work on the neutral
// SavedState; the wrappers frame the JSON for their streams. Loading applies
// members in key order, skips unknown ids and values of the wrong kind,
// resets every smoother once a sample rate is known, hands "fields" to the
// product and tells its processor (state_loaded), so that nothing glides
// into a loaded state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sorn/framework/params/param_index.h"
#include "sorn/framework/plugin/description.h"
#include "sorn/framework/state/saved_state.h"

namespace sorn::framework {

// Lifecycle misuse lines, logged at error level under kFrameworkLogTarget.
namespace lifecycle_messages {
inline constexpr std::string_view kProcessBeforeInitialize =
    "Process call without prior initialization call";
inline constexpr std::string_view kActivateWhileProcessing =
    "Host tried to activate/deactivate plugin while process method is still running";
inline constexpr std::string_view kActivateLockFailed =
    "Failed to acquire lock on plugin while activating";
}  // namespace lifecycle_messages

// Told from any thread, the audio thread included, that the core has work
// for the main thread (deferred log lines). Must not block or allocate.
class MainThreadWaker {
public:
    virtual ~MainThreadWaker() = default;
    virtual void request_main_thread() noexcept = 0;
};

// Told on the main thread after a state has been applied (an open editor
// redraws from the new values; a wrapper may tell its host).
class StateListener {
public:
    virtual ~StateListener() = default;
    virtual void state_loaded() = 0;
};

class InstanceCore {
public:
    // Creates the product's instance (parameters, processor, editor).
    // Main thread; allocates.
    explicit InstanceCore(const PluginDescription& description);
    // Adopts an instance the caller built from the same product (a tool that
    // keeps typed references into it).
    InstanceCore(const PluginDescription& description, std::unique_ptr<PluginInstance> instance);
    ~InstanceCore();
    InstanceCore(const InstanceCore&) = delete;
    InstanceCore& operator=(const InstanceCore&) = delete;

    [[nodiscard]] const PluginDescription& description() const noexcept { return description_; }
    [[nodiscard]] PluginInstance& instance() noexcept { return *instance_; }

    // ---- Parameters: any thread, no allocation, no lock ----

    [[nodiscard]] std::size_t param_count() const noexcept { return entries_.size(); }
    // In the product's order; index < param_count().
    [[nodiscard]] const ParamEntry& param_entry(std::size_t index) const noexcept {
        return entries_[index];
    }
    // The numeric id hosts see: param_hash of the string id.
    [[nodiscard]] std::uint32_t param_id(std::size_t index) const noexcept {
        return index_.numeric_id(index);
    }
    [[nodiscard]] std::optional<std::size_t> param_index(std::uint32_t id) const noexcept;
    [[nodiscard]] Param* find_param(std::uint32_t id) const noexcept;
    [[nodiscard]] Param* find_param(std::string_view string_id) const noexcept;
    // The numeric id of one of this instance's parameters (e.g. the one an
    // editor gesture names); nullopt for a foreign parameter.
    [[nodiscard]] std::optional<std::uint32_t> param_id_of(const Param& param) const noexcept;

    // ---- Audio layout ----

    [[nodiscard]] std::span<const AudioLayout> layouts() const noexcept;
    [[nodiscard]] std::size_t layout_index() const noexcept { return layout_index_; }
    [[nodiscard]] const AudioLayout& layout() const noexcept;
    // Main thread, while inactive. false when out of range or active.
    bool select_layout(std::size_t index) noexcept;

    // ---- Lifecycle ----

    // Main thread. false (logged) when the processor is busy or refuses.
    bool activate(const BufferConfig& config);
    // Main thread; waits for a running process to return. Idempotent.
    void deactivate();
    [[nodiscard]] bool is_active() const noexcept {
        return active_.load(std::memory_order_acquire);
    }
    // Any thread, never waits. false when inactive or the processor is busy.
    bool reset() noexcept;
    // Audio thread: never allocates, locks or waits. Before activation, or
    // while the main thread holds the processor, the buffer is left as it is.
    ProcessStatus process(AudioBuffer& buffer) noexcept;
    // The sample rate of the latest activation; 0 before the first one.
    [[nodiscard]] float sample_rate() const noexcept {
        return sample_rate_.load(std::memory_order_acquire);
    }

    // Main thread: writes lines noted on the audio thread since the last call.
    void flush_deferred_logs();
    // Not owned; may be null. Set before the host can call process.
    void set_main_thread_waker(MainThreadWaker* waker) noexcept { waker_ = waker; }

    // ---- Saved state: main thread, allocates ----

    [[nodiscard]] SavedState collect_state() const;
    // The compact JSON of collect_state().
    [[nodiscard]] std::string state_json() const;
    // Applies a decoded state (see the top of this file), then tells the
    // state listener. Never fails. The ids of values it skips (no such
    // parameter, or a value that does not fit it) go to `skipped` if given.
    void apply_state(const SavedState& state, std::vector<std::string>* skipped = nullptr);
    // Decodes and applies, then logs "Loaded state (<n> bytes)". false when
    // the JSON is refused: nothing changes and nothing is logged.
    bool load_state_json(std::string_view json);
    // Not owned; may be null.
    void set_state_listener(StateListener* listener) noexcept { state_listener_ = listener; }

private:
    enum class Owner : std::uint8_t { none, main_thread, audio_thread };
    bool claim(Owner who) noexcept;
    void release() noexcept;

    const PluginDescription& description_;
    std::unique_ptr<PluginInstance> instance_;
    std::span<const ParamEntry> entries_;
    ParamIndex index_;
    std::size_t layout_index_ = 0;

    std::atomic<Owner> owner_{Owner::none};
    std::atomic<bool> active_{false};
    std::atomic<bool> initialized_{false};  // ever activated
    std::atomic<float> sample_rate_{0.0f};
    std::atomic<std::uint32_t> deferred_{0};
    MainThreadWaker* waker_ = nullptr;
    StateListener* state_listener_ = nullptr;
};

}  // namespace sorn::framework
