/*
 * Runs one plug-in instance through its lifecycle and moves its parameters in and out of a saved
 * state. Lifecycle calls wait for lock_ with a time limit, while process only tries it and leaves
 * the buffer alone if it is taken. process does not log misuse but raises a flag, which the next
 * lifecycle or apply_state call turns into a log line. activate also records the sample rate,
 * which apply_state needs to reset smoothers.
 */
#include "instance.h"

#include <chrono>
#include <cmath>

#include "sorn/framework/log/logger.h"
#include "sorn/framework/state/state_stream.h"

namespace sorn::framework::vst3 {

namespace {

// Long enough for any audio block the host may be running; a lifecycle
// change never waits on the audio thread longer than that.
constexpr std::chrono::seconds lock_patience{2};

}  // namespace

Instance::Instance(const PluginDescription& description)
    : description_(description), plugin_(description.create_instance()) {}

Instance::~Instance() = default;

void Instance::report_audio_thread_misuse() {
    // exchange reads and clears the flag in one step, so a run of early process calls gives one
    // log line per report, and a flag raised meanwhile is not lost.
    if (process_before_initialize_.exchange(false, std::memory_order_relaxed)) {
        log_error(framework_log_target, lifecycle_messages::process_without_initialize);
    }
}

bool Instance::activate(const AudioLayout& layout, const BufferConfig& config) {
    report_audio_thread_misuse();
    if (processing_.load(std::memory_order_acquire)) {
        log_error(framework_log_target, lifecycle_messages::activate_while_processing);
    }
    std::unique_lock lock(lock_, lock_patience);
    if (!lock.owns_lock()) {
        log_error(framework_log_target, lifecycle_messages::lock_failed);
        return false;
    }
    // Smoothers are set up for the new rate before the processor initializes, so it starts from
    // settled values.
    for (const ParamEntry& entry : plugin_->params().entries()) {
        entry.param->reset_smoother(config.sample_rate);
    }
    const bool ok = plugin_->processor().initialize(layout, config);
    if (ok) {
        sample_rate_.store(config.sample_rate, std::memory_order_relaxed);
    }
    // A failed initialize also clears active_, so process passes audio through even if an earlier
    // activation had succeeded.
    active_.store(ok, std::memory_order_release);
    return ok;
}

void Instance::deactivate() {
    report_audio_thread_misuse();
    if (processing_.load(std::memory_order_acquire)) {
        log_error(framework_log_target, lifecycle_messages::activate_while_processing);
    }
    // Taking the lock waits out a block that is still running.
    std::unique_lock lock(lock_, lock_patience);
    // From here process takes its inactive path until the next successful activate.
    active_.store(false, std::memory_order_release);
    processing_.store(false, std::memory_order_release);
}

void Instance::set_processing(bool processing) {
    report_audio_thread_misuse();
    // Only a start on an active instance resets the processor; a stop just changes the flag.
    if (processing && active()) {
        std::unique_lock lock(lock_, lock_patience);
        if (lock.owns_lock()) {
            plugin_->processor().reset();
        }
    }
    processing_.store(processing, std::memory_order_release);
}

ProcessStatus Instance::process(AudioBuffer& buffer) noexcept {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return ProcessStatus::Normal;  // a lifecycle change is under way
    }
    // Checked with the lock held, so the processor cannot be initialized between this test and the
    // process call below.
    if (!active_.load(std::memory_order_acquire)) {
        process_before_initialize_.store(true, std::memory_order_relaxed);
        return ProcessStatus::Normal;
    }
    return plugin_->processor().process(buffer);
}

SavedState Instance::collect_state() const {
    SavedState state;
    state.version = std::string(description_.identity().version);
    for (const ParamEntry& entry : plugin_->params().entries()) {
        const Param& param = *entry.param;
        const float plain = param.unmodulated_plain();
        // Each kind stored in place: a default-built variant moved in upsets
        // GCC 12's uninitialized-use analysis under the sanitizers.
        std::string key(entry.id);
        switch (param.kind()) {
            case ParamKind::Float:
                state.params.try_emplace(std::move(key), std::in_place_type<float>, plain);
                break;
            case ParamKind::Choice:
                // Rounds instead of truncating, so a choice stored as 1.9999 is saved as 2, not 1.
                state.params.try_emplace(std::move(key), std::in_place_type<std::int32_t>,
                                     static_cast<std::int32_t>(std::lround(plain)));
                break;
            case ParamKind::Bool:
                state.params.try_emplace(std::move(key), std::in_place_type<bool>, plain > 0.5f);
                break;
        }
    }
    state.fields = plugin_->params().save_fields();
    return state;
}

void Instance::apply_state(const SavedState& state, std::size_t json_bytes) {
    report_audio_thread_misuse();
    const auto entries = plugin_->params().entries();
    const float sample_rate = sample_rate_.load(std::memory_order_relaxed);
    // Each saved id is searched for among the current parameters. Parameters the state does not
    // mention keep their values.
    for (const auto& [id, value] : state.params) {
        Param* param = nullptr;
        for (const ParamEntry& entry : entries) {
            if (entry.id == id) {
                param = entry.param;
                break;
            }
        }
        if (param == nullptr) {
            continue;
        }
        bool applied = false;
        switch (param->kind()) {
            case ParamKind::Float:
                // get_if gives null when the saved value is of another kind, and NaN or infinity
                // is skipped too, so the parameter keeps its value in both cases.
                if (const float* f = std::get_if<float>(&value); f != nullptr && std::isfinite(*f)) {
                    applied = param->set_plain(*f);
                }
                break;
            case ParamKind::Choice:
                // No variant of ours has an id of its own, so a "string" value
                // names nothing and is skipped.
                if (const std::int32_t* i = std::get_if<std::int32_t>(&value)) {
                    applied = param->set_plain(static_cast<float>(*i));
                }
                break;
            case ParamKind::Bool:
                if (const bool* b = std::get_if<bool>(&value)) {
                    applied = param->set_plain(*b ? 1.0f : 0.0f);
                }
                break;
        }
        // The rate is 0 until the first successful activation. Skipping the reset then loses
        // nothing, as activate resets every smoother itself.
        if (applied && sample_rate > 0.0f) {
            param->reset_smoother(sample_rate);
        }
    }
    plugin_->params().load_fields(state.fields);
    log_state_loaded(json_bytes);
}

}  // namespace sorn::framework::vst3
