#pragma once
// What a product tells the framework about itself, once; every host format's
// wrapper is built from it. The framework knows nothing else of the product.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sorn/framework/params/param_entry.h"
#include "sorn/framework/presets/preset_file.h"

namespace sorn::framework {

class Editor;  // the product's editor, driven by the framework's window shell

struct PluginIdentity {
    std::string_view name;
    std::string_view vendor;
    std::string_view version;
    std::string_view description;
    std::string_view url;  // product page
    std::string_view manual_url;
    std::string_view support_url;
    std::string_view email;
    std::string_view clap_id;
    std::span<const char* const> clap_features;  // in order
    std::array<char, 16> vst3_class_id;          // as written, before any byte-order swap
    std::string_view vst3_category;
    std::string_view vst3_subcategories;  // "Fx|Dynamics"
    std::string_view vst3_sdk_version;
    std::uint32_t vst3_class_flags = 0;
    std::uint32_t vst3_factory_flags = 0;
};

struct AudioLayout {
    std::string_view name;      // "Stereo"
    std::uint32_t main_inputs;  // channels of the main input port
    std::uint32_t main_outputs;
    std::string_view input_name;   // "Input"
    std::string_view output_name;  // "Output"
};

struct BufferConfig {
    float sample_rate = 0.0f;
    std::uint32_t min_block = 0;
    std::uint32_t max_block = 0;
};

// A block of 32-bit audio, processed in place: each channel slice holds the
// input on entry and receives the output.
struct AudioBuffer {
    float* const* channels = nullptr;
    std::size_t channel_count = 0;
    std::size_t frames = 0;
};

enum class ProcessStatus : std::uint8_t { Normal, Error };

// The product's audio processor. The framework serialises initialize, reset
// and process; process runs on the audio thread and must not allocate, lock
// or wait.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    virtual bool initialize(const AudioLayout& layout, const BufferConfig& config) = 0;
    virtual void reset() = 0;
    virtual ProcessStatus process(AudioBuffer& buffer) = 0;
    // Main thread, once a saved state has been applied to the parameters. It
    // may overlap process, so it only publishes, without a lock, what the
    // next block takes up. A state load is not automation: whatever the
    // product glides towards its parameters starts on the loaded values.
    virtual void state_loaded() noexcept {}
};

// The product's parameters, in the order hosts list them.
class PluginParams {
public:
    virtual ~PluginParams() = default;
    [[nodiscard]] virtual std::span<const ParamEntry> entries() const = 0;
    // Persisted fields beside the parameters (saved under "fields").
    [[nodiscard]] virtual std::map<std::string, std::string> save_fields() const = 0;
    virtual void load_fields(const std::map<std::string, std::string>& fields) = 0;
    // A host loaded this preset (its state is applied already), so the
    // product may keep its name. Main thread.
    virtual void preset_loaded(const Preset& /*preset*/) {}
};

// One plug-in instance as the product builds it: parameters first, then the
// processor, then (when the product has one) the editor.
class PluginInstance {
public:
    virtual ~PluginInstance() = default;
    virtual PluginParams& params() = 0;
    virtual AudioProcessor& processor() = 0;
    virtual Editor* editor() { return nullptr; }
};

class PluginDescription {
public:
    virtual ~PluginDescription() = default;
    [[nodiscard]] virtual const PluginIdentity& identity() const = 0;
    // The first layout is the default.
    [[nodiscard]] virtual std::span<const AudioLayout> layouts() const = 0;
    [[nodiscard]] virtual std::unique_ptr<PluginInstance> create_instance() const = 0;
    // Reported to hosts; constant for the product's life.
    [[nodiscard]] virtual std::uint32_t latency_samples() const { return 0; }
    [[nodiscard]] virtual std::uint32_t tail_samples() const { return 0; }
    // The presets built into the product, in menu order; each a complete
    // state. Their users' own presets live in user_preset_folder(vendor,
    // name) (sorn/framework/presets/preset_folder.h).
    [[nodiscard]] virtual std::span<const Preset> factory_presets() const { return {}; }
};

}  // namespace sorn::framework
