/*
 * Implements a product whose results a test can work out by hand: samples come out doubled,
 * whatever the gain, and the gain is only noted in a log of calls. The description creates
 * instances and leaves a raw pointer to the newest one in a static, through which tests reach the
 * parameters, counters and log behind the plugin interfaces. The log and counters are plain
 * members without locks, so they are to be read when no other thread is processing.
 */
#include "fixture_product.h"

#include <string>

namespace sorn::test::vst3 {

using namespace sorn::framework;

bool FixtureProcessor::initialize(const AudioLayout& layout, const BufferConfig& config) {
    ++initializations;
    channels = layout.main_outputs;
    sample_rate = config.sample_rate;
    return true;
}

ProcessStatus FixtureProcessor::process(AudioBuffer& buffer) {
    // The log holds 64 calls; later ones are still processed but not noted. Setting call_count to
    // 0 starts it afresh.
    if (call_count < calls.size()) {
        calls[call_count++] = Call{buffer.frames, gain_.plain()};
    }
    for (std::size_t c = 0; c < buffer.channel_count; ++c) {
        for (std::size_t i = 0; i < buffer.frames; ++i) {
            buffer.channels[c][i] *= 2.0f;
        }
    }
    return ProcessStatus::Normal;
}

namespace {
constexpr std::string_view kModes[] = {"A", "B", "C"};
}

// The processor keeps a reference to gain and the table is built from all three parameters, so the
// parameters must stay declared before both in the class.
FixtureInstance::FixtureInstance()
    : gain(FloatParamOptions("gain", "Gain", 0.0f, FloatRange::linear(-24.0f, 24.0f))
               .with_unit(" dB")),
      mode("mode", "Mode", kModes, 1),
      bypass("bypass", "Bypass", false, ParamFlags{true, true}),
      processor_(gain),
      entries_(entry_table<3>(gain, mode, bypass)) {}

// Each creation overwrites this, and it dangles once that instance is destroyed, so a test using
// several instances must copy it in between.
FixtureInstance* FixtureDescription::last = nullptr;

const PluginIdentity& FixtureDescription::identity() const {
    // 70 letters: longer than the 64-unit name fields. The vendor puts a
    // two-byte character across the 63-byte cut.
    static const std::string name(70, 'n');
    // In UTF-8 the character fills bytes 63 and 64. In UTF-16 it is a single unit, the 63rd, so it
    // fits a 64-unit field together with the zero.
    static const std::string vendor = std::string(62, 'v') + "\xc3\xa9" + "tail";
    static const PluginIdentity id = [] {
        PluginIdentity i;
        i.name = name;
        i.vendor = vendor;
        i.version = "9.8.7";
        i.url = "https://fixture.example/product/";
        i.email = "";
        i.vst3_class_id = {'F', 'i', 'x', 't', 'u', 'r', 'e', 'P',
                           'r', 'o', 'd', 'u', 'c', 't', '0', '1'};
        i.vst3_category = "Audio Module Class";
        i.vst3_subcategories = "Fx|Dynamics";
        i.vst3_sdk_version = "VST 3.6.14";
        i.vst3_class_flags = 2;
        i.vst3_factory_flags = 16;
        return i;
    }();
    return id;
}

std::span<const AudioLayout> FixtureDescription::layouts() const {
    // Static storage keeps the returned span valid after the call.
    static const AudioLayout layouts[] = {{"Stereo", 2, 2, "Input", "Output"},
                                          {"Mono", 1, 1, "Input", "Output"}};
    return layouts;
}

std::unique_ptr<PluginInstance> FixtureDescription::create_instance() const {
    auto instance = std::make_unique<FixtureInstance>();
    last = instance.get();
    return instance;
}

}  // namespace sorn::test::vst3
