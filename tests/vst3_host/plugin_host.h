#pragma once
// Drives the built VST3 module as a host does: loads the bundle's library,
// enters the module, takes the factory, and creates instances whose
// component, processor and controller it reaches through queryInterface.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host_objects.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "sorn/framework/params/param.h"

namespace sorn::test::vst3 {

// The module, loaded once per test process with its log going to a file of
// the test's (trace level), so tests can read the plug-in's own log lines.
class Module {
public:
    static Module& get();
    [[nodiscard]] Steinberg::IPluginFactory* factory() const { return factory_; }
    [[nodiscard]] void* symbol(const char* name) const;
    // Everything the plug-in has logged so far.
    [[nodiscard]] std::string log_text() const;
    // Log lines written since `mark` (a log_text().size() taken earlier).
    [[nodiscard]] std::string log_since(std::size_t mark) const;

private:
    Module();
    void* library_ = nullptr;
    Steinberg::IPluginFactory* factory_ = nullptr;
    std::string log_path_;
};

// The module loaded: SORN_TEST_VST3_MODULE when set (an installed bundle's),
// else the module inside the build tree's Sorn.vst3.
const std::string& module_path();

// The class id as the host sees it in memory.
std::string expected_class_id();

inline Steinberg::Vst::ParamID pid(std::string_view string_id) {
    return sorn::framework::param_hash(string_id);
}

// Planar audio, one vector per channel.
using Planar = std::vector<std::vector<float>>;

class Plugin {
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

    Steinberg::tresult setup(double sample_rate, std::int32_t max_block);
    // setupProcessing, setActive(true), setProcessing(true); asserts success.
    void start(double sample_rate = 48000.0, std::int32_t max_block = 4096);
    void stop();

    // In place: the same buffers are input and output.
    Steinberg::tresult process(Planar& audio, ParameterChanges* changes = nullptr,
                               std::uint64_t input_silence = 0);
    // Out of place; `output` is resized to the input's shape.
    Steinberg::tresult process(const Planar& input, Planar& output,
                               ParameterChanges* changes = nullptr, std::uint64_t input_silence = 0,
                               std::uint64_t* output_silence = nullptr);
    // Zero samples and no buffers: a parameter flush.
    Steinberg::tresult flush(ParameterChanges& changes);

    std::string save();
    Steinberg::tresult load(const std::string& bytes, std::int64_t position = 0);

    double normalized(std::string_view id) { return controller->getParamNormalized(pid(id)); }
    // The value's text as the host shows it (without the unit).
    std::string text(std::string_view id, double normalized);

private:
    bool active_ = false;
};

// Planar audio through the plug-in in place, `block` frames a call.
// Throws std::runtime_error when a call does not return kResultOk.
Planar process_in_blocks(Plugin& plugin, Planar audio, std::size_t block);

std::string to_utf8(const Steinberg::Vst::TChar* text);
std::u16string to_utf16(std::string_view text);

}  // namespace sorn::test::vst3
