#pragma once
// Sorn's audio processor: per block, the chain's settings from the parameters
// (coefficients recomputed only when they changed); per sample, the smoothed
// drive with its fade-in, the limiter chain, the output gain glide, Listen,
// the smoothstep bypass crossfade and, while the editor is open, the meter
// frames. Zero latency; 64-bit arithmetic from the drive on.
//
// Threads: the framework serialises initialize, reset and process. process
// runs on the audio thread and never allocates, locks or waits; initialize
// builds the chain and allocates. Construction allocates the frame ring.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "sorn/dsp/chain_settings.h"
#include "sorn/dsp/limiter_chain.h"
#include "sorn/framework/plugin/description.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/meters/meter_producer.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {

class Processor final : public framework::AudioProcessor {
public:
    explicit Processor(std::shared_ptr<ParameterSet> params);

    // Builds a new chain for the layout (mono when its main channel count is
    // 1, else stereo) at the buffer configuration's sample rate and restarts
    // the drive fade-in. Refuses (false, nothing changed) only a sample rate
    // that is not a positive finite number.
    bool initialize(const framework::AudioLayout& layout,
                    const framework::BufferConfig& config) override;
    // Chain state to rest and the fade-in restarted; output gain, bypass mix
    // and meter state kept.
    void reset() override;
    // In place. Before the first initialize the buffer passes untouched.
    framework::ProcessStatus process(framework::AudioBuffer& buffer) override;
    // Any thread: the parameters now hold a loaded state. The next block
    // starts the output gain and the bypass mix on the values the state asks
    // for, as an instance made with that state would have them (the drive's
    // smoother the framework resets itself, and the fade-in keeps its place).
    void state_loaded() noexcept override;

    [[nodiscard]] const std::shared_ptr<MeterExchange>& exchange() const noexcept {
        return exchange_;
    }
    [[nodiscard]] const std::shared_ptr<ParameterSet>& params() const noexcept { return params_; }

    // Inspection, for tests and tools; not for the audio thread's peers.
    [[nodiscard]] bool has_chain() const noexcept { return chain_.has_value(); }
    [[nodiscard]] std::size_t chain_channels() const noexcept;
    // How often the chain's coefficients were recomputed after a settings
    // change (initialisations not counted).
    [[nodiscard]] std::uint64_t settings_updates() const noexcept { return settings_updates_; }
    [[nodiscard]] double output_gain() const noexcept { return output_gain_; }
    [[nodiscard]] double bypass_mix() const noexcept { return bypass_mix_; }
    [[nodiscard]] double ramp_position() const noexcept { return ramp_position_; }
    [[nodiscard]] const MeterProducer& meters() const noexcept { return meters_; }
    [[nodiscard]] const dsp::LimiterChain* chain() const noexcept {
        return chain_ ? &*chain_ : nullptr;
    }
    // Off, every block takes the general loop: tests run the same input
    // through both loops and compare. Set before processing starts.
    void use_settled_loop(bool on) noexcept { settled_loop_ = on; }

    // One step of the output gain's one-pole glide, g + (target - g) * coef,
    // landing on the target once within 1e-6 of it (relative, as the
    // envelope gain lands on 1) or once a step no longer moves g, so that a
    // settled glide is its target exactly. Every glide loop steps through it.
    [[nodiscard]] static double glide_step(double g, double target, double coef) noexcept;

private:
    Processor(std::shared_ptr<ParameterSet> params,
              std::pair<std::shared_ptr<MeterExchange>, FrameWriter> ends);

    [[nodiscard]] double target_output_gain() const noexcept;
    // Before a block reads the parameters: after a state load, the output
    // gain and the bypass mix jump to where the loaded values put them.
    void take_loaded_state() noexcept;

    // What one block needs, read once before its first sample.
    struct BlockPlan {
        std::size_t frames = 0;
        float* in0 = nullptr;  // written channels; in1 only when chain and
        float* in1 = nullptr;  // buffer both have two
        bool removed = false;
        bool editor_open = false;
        bool bypass = false;
        bool drive_fixed = false;
        bool rest_wet = false;
        bool rest_dry = false;
        double target = 1.0;
    };

    [[gnu::always_inline]] inline BlockPlan plan_block(const framework::AudioBuffer& buffer,
                                                       double target) const noexcept;
    // The fixed drive's gain taken once, then the loop the plan allows.
    [[gnu::always_inline]] inline void run(const BlockPlan& plan) noexcept;
    // Any block: drive ramps, fade-in, bypass moves, Listen, channel mismatch.
    template <std::size_t Written>
    void run_block(const BlockPlan& plan) noexcept;
    // The usual block, specialised: drive settled, fade-in over, bypass at
    // rest on the processed signal, Listen Output, every chain channel in the
    // buffer. Same arithmetic as run_block, less of it.
    template <std::size_t Channels>
    void run_settled(const BlockPlan& plan, bool glide) noexcept;
    template <std::size_t Channels, bool Glide, bool Meters>
    void run_settled(const BlockPlan& plan) noexcept;
    // Its stereo form with a fixed output gain: the chain's 32-bit block.
    template <bool Meters>
    void run_stereo_fixed(const BlockPlan& plan) noexcept;
    // Its mono form with a fixed output gain, the same way.
    template <bool Meters>
    void run_mono_fixed(const BlockPlan& plan) noexcept;

    std::shared_ptr<ParameterSet> params_;
    std::shared_ptr<MeterExchange> exchange_;
    MeterProducer meters_;
    std::optional<dsp::LimiterChain> chain_;
    dsp::ChainSettings settings_cache_;
    std::uint64_t settings_updates_ = 0;

    double output_gain_ = 1.0;
    double output_gain_coefficient_ = 0.001;
    double bypass_mix_ = 0.0;
    double bypass_step_ = 1.0 / 960.0;
    double ramp_position_ = 0.0;
    double ramp_step_ = 1.0 / 960.0;

    // The last drive in dB and its gain: pow runs only when the drive moves.
    double drive_db_cached_;
    double drive_gain_cached_ = 1.0;

    bool settled_loop_ = true;

    // State loads announced by state_loaded(); the audio thread's count of
    // those it has taken up.
    std::atomic<std::uint32_t> state_loads_{0};
    std::uint32_t state_loads_taken_ = 0;
    // The same for the editor's jumps (CurrentPreset::announce_jump).
    std::uint32_t jumps_taken_ = 0;
};

inline double Processor::glide_step(double g, double target, double coef) noexcept {
    const double next = g + (target - g) * coef;
    return next == g || std::fabs(target - next) < 1e-6 * target ? target : next;
}

}  // namespace sorn::plugin
