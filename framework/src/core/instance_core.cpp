/*
 * Runs the life of one plugin instance and keeps the main and audio threads from using its
 * processor at the same time. activate, deactivate, reset and process first claim owner_, which
 * works as a lock: process and reset give up at once when it is taken, while deactivate waits. A
 * layout is selected while inactive, then activate prepares the processor for it and process may
 * run until deactivate. A block that comes too early only sets a bit in deferred_, which is logged
 * later outside process.
 */
#include "sorn/framework/core/instance_core.h"

#include <algorithm>
#include <numeric>
#include <thread>

#include "sorn/framework/log/logger.h"

namespace sorn::framework {

namespace {

// One bit for each kind of line, so repeats before a flush merge into one.
enum DeferredLine : std::uint32_t {
    deferred_process_before_initialize = 1u << 0,
};

}  // namespace

InstanceCore::InstanceCore(const PluginDescription& description)
    : InstanceCore(description, description.create_instance()) {}

// entries_ is read from instance_ and index_ is built from entries_, so the members must be
// declared in this order.
InstanceCore::InstanceCore(const PluginDescription& description,
                           std::unique_ptr<PluginInstance> instance)
    : description_(description),
      instance_(std::move(instance)),
      entries_(instance_->params().entries()),
      index_(entries_) {}

// If the instance is still active, this waits for a running block before the members go away.
InstanceCore::~InstanceCore() {
    deactivate();
    flush_deferred_logs();
}

std::optional<std::size_t> InstanceCore::param_index(std::uint32_t id) const noexcept {
    return index_.find(id);
}

Param* InstanceCore::find_param(std::uint32_t id) const noexcept {
    const auto index = param_index(id);
    return index ? entries_[*index].param : nullptr;
}

Param* InstanceCore::find_param(std::string_view string_id) const noexcept {
    const auto index = index_.find(string_id);
    return index ? entries_[*index].param : nullptr;
}

std::optional<std::uint32_t> InstanceCore::param_id_of(const Param& param) const noexcept {
    const auto index = index_.find(param);
    if (!index) {
        return std::nullopt;
    }
    return index_.numeric_id(*index);
}

std::span<const AudioLayout> InstanceCore::layouts() const noexcept {
    return description_.layouts();
}

const AudioLayout& InstanceCore::layout() const noexcept {
    return layouts()[layout_index_];
}

// Refused while active, because the processor was initialized for the current layout and layout()
// must keep agreeing with it.
bool InstanceCore::select_layout(std::size_t index) noexcept {
    if (index >= layouts().size() || is_active()) {
        return false;
    }
    layout_index_ = index;
    return true;
}

// The acquire here pairs with the release store in release(), so a new owner sees what the last
// one wrote. It does not nest: a second claim fails even for the same owner.
bool InstanceCore::claim(Owner who) noexcept {
    Owner expected = Owner::none;
    return owner_.compare_exchange_strong(expected, who, std::memory_order_acquire,
                                          std::memory_order_relaxed);
}

void InstanceCore::release() noexcept {
    owner_.store(Owner::none, std::memory_order_release);
}

bool InstanceCore::activate(const BufferConfig& config) {
    flush_deferred_logs();
    if (!claim(Owner::main_thread)) {
        // The owner may have changed since the claim failed; this second look only picks the
        // message.
        if (owner_.load(std::memory_order_relaxed) == Owner::audio_thread) {
            log_error(kFrameworkLogTarget, lifecycle_messages::kActivateWhileProcessing);
        } else {
            log_error(kFrameworkLogTarget, lifecycle_messages::kActivateLockFailed);
        }
        return false;
    }
    for (const ParamEntry& entry : entries_) {
        entry.param->reset_smoother(config.sample_rate);
    }
    const bool ok = instance_->processor().initialize(layout(), config);
    if (ok) {
        sample_rate_.store(config.sample_rate, std::memory_order_release);
        initialized_.store(true, std::memory_order_release);
    }
    // A failed initialize also ends an earlier activation, while sample_rate_ keeps the last rate
    // that worked.
    active_.store(ok, std::memory_order_release);
    release();
    return ok;
}

void InstanceCore::deactivate() {
    if (!is_active()) {
        return;
    }
    bool warned = false;
    while (!claim(Owner::main_thread)) {
        if (!warned && owner_.load(std::memory_order_relaxed) == Owner::audio_thread) {
            log_error(kFrameworkLogTarget, lifecycle_messages::kActivateWhileProcessing);
            warned = true;
        }
        // Only the main thread waits here, and only for a block to finish.
        std::this_thread::yield();
    }
    active_.store(false, std::memory_order_release);
    release();
}

// false means either that the processor was in use or that the instance is inactive; nothing is
// reset in both cases.
bool InstanceCore::reset() noexcept {
    if (!claim(Owner::audio_thread)) {
        return false;
    }
    const bool active = active_.load(std::memory_order_acquire);
    if (active) {
        instance_->processor().reset();
    }
    release();
    return active;
}

ProcessStatus InstanceCore::process(AudioBuffer& buffer) noexcept {
    // The audio thread never waits: the block is left as it came and reported as Normal.
    if (!claim(Owner::audio_thread)) {
        return ProcessStatus::Normal;
    }
    if (!active_.load(std::memory_order_acquire)) {
        release();
        // fetch_or returns the earlier bits, so of 100 early blocks in a row only the first asks
        // for the main thread, until a flush clears the bit.
        if ((deferred_.fetch_or(deferred_process_before_initialize, std::memory_order_relaxed) &
             deferred_process_before_initialize) == 0 &&
            waker_ != nullptr) {
            waker_->request_main_thread();
        }
        return ProcessStatus::Normal;
    }
    const ProcessStatus status = instance_->processor().process(buffer);
    release();
    return status;
}

void InstanceCore::flush_deferred_logs() {
    // Reads and clears in one step, so a bit set meanwhile is kept for the next flush.
    const std::uint32_t lines = deferred_.exchange(0, std::memory_order_relaxed);
    if ((lines & deferred_process_before_initialize) != 0) {
        log_error(kFrameworkLogTarget, lifecycle_messages::kProcessBeforeInitialize);
    }
}

}  // namespace sorn::framework
