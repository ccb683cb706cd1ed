#pragma once
// One LV2 plug-in instance: the format-neutral InstanceCore behind the LV2
// handle, its ports (see ports.h) and the state interface. One LV2 plug-in
// exists per audio layout of the product, so the layout is fixed at
// instantiation.
//
// Threads, as LV2 classes them: construction, activate, deactivate, the
// state functions and destruction come on the host's main thread, never
// while run is running; connect and run come on the audio thread. run never
// allocates, locks or waits.
//
// Control ports: the host writes plain values into them. At activation and at
// the start of every block, each port whose value changed since it was last
// looked at is applied to its parameter before any audio, so that each value
// holds from the block's first sample. A changed value that only restates the
// parameter's current value (a host's rounded copy of a restored state, the
// editor's write of a value it has already set) changes nothing, so that the
// saved state's precision wins.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "ports.h"
#include "sorn/framework/core/instance_core.h"

namespace sorn::framework::lv2 {

class Lv2Plugin final {
public:
    // Throws std::bad_alloc. `ok()` is false when a required host feature
    // (urid:map) is missing.
    Lv2Plugin(const PluginDescription& description, std::size_t layout_index, double sample_rate,
              const std::string& state_key, const LV2_Feature* const* features);
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    [[nodiscard]] bool ok() const noexcept { return map_ != nullptr; }

    // The instance behind a handle this library gave out (the UI receives it
    // through instance-access); null for anything else.
    static Lv2Plugin* from_handle(void* handle) noexcept;

    [[nodiscard]] InstanceCore& core() noexcept { return core_; }
    [[nodiscard]] const PortMap& ports() const noexcept { return ports_; }
    // The control port of a parameter of this instance.
    [[nodiscard]] std::optional<std::uint32_t> port_of(const Param& param) const noexcept;

    void connect(std::uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();
    void run(std::uint32_t frames) noexcept;

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const;
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    void apply_control_ports() noexcept;

    // First, so that from_handle can tell our handles from others.
    std::uint64_t magic_;
    InstanceCore core_;
    PortMap ports_;
    float sample_rate_;
    std::vector<const float*> controls_;
    std::vector<std::uint32_t> seen_;  // the bits of each port's last value
    std::vector<const float*> inputs_;
    std::vector<float*> outputs_;
    float* latency_ = nullptr;
    const LV2_URID_Map* map_ = nullptr;
    LV2_URID state_key_ = 0;
    LV2_URID string_type_ = 0;
};

}  // namespace sorn::framework::lv2
