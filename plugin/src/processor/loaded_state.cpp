// What a state load does to the processor: everything that glides towards
// the parameters starts on the loaded values, so that an instance that loads
// a state while running sounds, from the next block on, exactly as one made
// with that state would. The editor's whole-setting jumps are taken the same way.
#include "sorn/plugin/processor/processor.h"

namespace sorn::plugin {

void Processor::state_loaded() noexcept {
    // Release: the loaded parameter values are visible with the count.
    state_loads_.fetch_add(1, std::memory_order_release);
}

void Processor::take_loaded_state() noexcept {
    // Acquire, before the block reads the parameters: the values read after
    // it are at least those of the load counted here.
    const std::uint32_t loads = state_loads_.load(std::memory_order_acquire);
    // A whole setting the editor set at once (a preset, an A/B swap) lands
    // as a state load does, the drive's smoother included; "Bypass" is not
    // part of it, so its crossfade goes on.
    const std::uint32_t jumps = params_->current_preset().jumps();
    if (jumps != jumps_taken_) {
        jumps_taken_ = jumps;
        if (const float fs = exchange_->sample_rate(); fs > 0.0f) params_->drive.reset_smoother(fs);
        output_gain_ = target_output_gain();
    }
    if (loads == state_loads_taken_) {
        return;
    }
    state_loads_taken_ = loads;
    output_gain_ = target_output_gain();
    bypass_mix_ = params_->bypass.value() ? 1.0 : 0.0;
}

}  // namespace sorn::plugin
