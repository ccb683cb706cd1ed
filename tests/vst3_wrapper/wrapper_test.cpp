// The VST3 wrapper driven in-process through its interfaces, over a small
// fixture product: field cuts, automation cut at sample offsets, flushes,
// state framing, buses, and the editor's gestures reaching the host.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture_product.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/vst3/factory.h"
#include "support/allocation_counter.h"
#include "vst3/class_id.h"
#include "vst3/handler_setter.h"
#include "vst3_host/host_objects.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const FixtureDescription description;

// Owns one component through three interface pointers, each holding its own reference, and keeps a
// plain pointer to the product inside for looking behind the interfaces.
class Instance {
public:
    Instance() {
        factory = framework::vst3::plugin_factory(description);
        void* obj = nullptr;
        const auto id = framework::vst3::class_id_in_memory(description.identity().vst3_class_id);
        EXPECT_EQ(factory->createInstance(id.data(), IComponent::iid, &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        // Taken straight after creation, before another Instance can overwrite it; that lets two
        // live side by side, each with its own product.
        product = FixtureDescription::last;
        component->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        component->queryInterface(IEditController::iid, &obj);
        controller = static_cast<IEditController*>(obj);
    }
    // The two queried interfaces go first, so the component's last release must return 0. Any
    // other count means a reference was leaked somewhere during the test.
    ~Instance() {
        controller->release();
        processor->release();
        component->terminate();
        EXPECT_EQ(component->release(), 0u);
        factory->release();
    }
    // Follows the order VST3 prescribes: setup, then activation, then processing. Blocks passed
    // later must stay within the 1024 samples announced here.
    void start(double rate = 44100.0) {
        ProcessSetup setup{kRealtime, kSample32, 1024, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }
    // Processes in place: input and output are the same bus, so the results overwrite `audio`. All
    // channels must be as long as the first, whose size sets the sample count. The pointer vector
    // allocates on each call.
    tresult run(std::vector<std::vector<float>>& audio, IParameterChanges* changes) {
        std::vector<float*> ptrs;
        ptrs.reserve(audio.size());
        for (auto& ch : audio)
            ptrs.push_back(ch.data());
        AudioBusBuffers bus{};
        bus.numChannels = static_cast<int32>(ptrs.size());
        bus.channelBuffers32 = ptrs.data();
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = audio.empty() ? 0 : static_cast<int32>(audio[0].size());
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = &bus;
        data.inputParameterChanges = changes;
        return processor->process(data);
    }

    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    FixtureInstance* product = nullptr;
};

const ParamID kGainId = framework::param_hash("gain");
const ParamID kModeId = framework::param_hash("mode");

TEST(Vst3Wrapper, texts_are_cut_to_their_fields_leaving_the_zero) {
    IPluginFactory* factory = framework::vst3::plugin_factory(description);
    void* p = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, &p), kResultOk);
    auto* f3 = static_cast<IPluginFactory3*>(p);

    PClassInfo2 info;
    // Filling with a non-zero byte makes a missing terminator show: the string would run on into
    // 0x55 bytes instead of ending by luck.
    std::memset(static_cast<void*>(&info), 0x55, sizeof info);
    ASSERT_EQ(f3->getClassInfo2(0, &info), kResultOk);
    EXPECT_EQ(std::string(info.name), std::string(63, 'n'));
    // The two-byte character would straddle the cut: it is left out whole.
    EXPECT_EQ(std::string(info.vendor), std::string(62, 'v'));

    PClassInfoW wide;
    std::memset(static_cast<void*>(&wide), 0x55, sizeof wide);
    ASSERT_EQ(f3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.name)),
              std::u16string(63, u'n'));
    // 62 letters and one unit make 63, so the character that the byte field had to drop survives
    // here.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.vendor)),
              std::u16string(62, u'v') + u"\u00e9");
#ifdef _WIN32
    // Windows stores the ID in GUID layout: the first four bytes are reversed, then each of the
    // next two pairs, and the last eight stay. "Fixt", "ur", "eP" become "txiF", "ru", "Pe".
    const char* in_memory = "txiFruPeroduct01";
#else
    const char* in_memory = "FixtureProduct01";
#endif
    EXPECT_EQ(std::memcmp(wide.cid, in_memory, 16), 0);
    f3->release();
    factory->release();
}

// The processor reads parameters once per call, so a block is cut at each
// point's offset: each piece sees the values due by its start.
TEST(Vst3Wrapper, automation_cuts_the_block_at_its_offsets) {
    Instance plugin;
    plugin.start();
    ParameterChanges changes;
    // Normalized values map onto -24 to 24 dB: -24 + 0.75 * 48 = 12.
    changes.add(kGainId, 0, 0.75);    // 12 dB from the start
    changes.add(kGainId, 100, 0.25);  // -12 dB from sample 100
    changes.add(kGainId, 100, 0.5);   // and 0 dB: the later point at one offset wins
    // The top of the three choices, index 2. A point for another parameter cuts the block as well.
    changes.add(kModeId, 300, 1.0);
    changes.add(kGainId, 900, 1.0);  // past the end: lands after the block
    std::vector<std::vector<float>> audio(2, std::vector<float>(512, 1.0f));
    // Clears the log so that only the calls made by this run are counted.
    plugin.product->processor_.call_count = 0;
    ASSERT_EQ(plugin.run(audio, &changes), kResultOk);
    FixtureProcessor& proc = plugin.product->processor_;
    // Cuts at 100 and 300 split 512 samples into 100, 200 and 212. The two points at 100 make one
    // cut, and the one at 900 makes none.
    ASSERT_EQ(proc.call_count, 3u);
    EXPECT_EQ(proc.calls[0].frames, 100u);
    EXPECT_FLOAT_EQ(proc.calls[0].gain, 12.0f);
    EXPECT_EQ(proc.calls[1].frames, 200u);
    EXPECT_FLOAT_EQ(proc.calls[1].gain, 0.0f);
    EXPECT_EQ(proc.calls[2].frames, 212u);
    EXPECT_EQ(plugin.product->mode.unmodulated_plain(), 2.0f);
    EXPECT_EQ(plugin.product->gain.unmodulated_plain(), 24.0f);
    // Exactly 2 shows that the last piece reached the end of the block and was doubled once, not
    // twice.
    EXPECT_EQ(audio[0][511], 2.0f);
}

TEST(Vst3Wrapper, process_allocates_nothing) {
    Instance plugin;
    plugin.start();
    ParameterChanges changes;
    changes.add(kGainId, 10, 0.3);
    changes.add(kModeId, 20, 0.0);
    std::vector<std::vector<float>> audio(2, std::vector<float>(256, 0.5f));
    // The call is assembled by hand because run() builds a vector, which the counter would see.
    std::vector<float*> ptrs{audio[0].data(), audio[1].data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = ptrs.data();
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 256;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;
    data.inputParameterChanges = &changes;
    // Opened after every buffer and point exists, so the count covers just the two process calls:
    // a full block, then a flush with no samples.
    AllocationScope scope;
    ASSERT_EQ(plugin.processor->process(data), kResultOk);
    data.numSamples = 0;
    ASSERT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(Vst3Wrapper, flush_applies_without_processing) {
    Instance plugin;
    plugin.start();
    plugin.product->processor_.call_count = 0;
    ParameterChanges changes;
    changes.add(kGainId, 0, 1.0);
    // Zero-initialised, so there are no samples and no buses; the parameter changes are all the
    // call carries.
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    ASSERT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_EQ(plugin.product->processor_.call_count, 0u);
    EXPECT_EQ(plugin.product->gain.unmodulated_plain(), 24.0f);
}

TEST(Vst3Wrapper, layout_reaches_the_processor) {
    Instance plugin;
    SpeakerArrangement mono = SpeakerArr::kMono;
    // The arrangement is chosen before start(), because VST3 negotiates buses while the component
    // is inactive.
    ASSERT_EQ(plugin.processor->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    plugin.start(22050.0);
    EXPECT_EQ(plugin.product->processor_.channels, 1u);
    EXPECT_EQ(plugin.product->processor_.sample_rate, 22050.0f);
    EXPECT_EQ(plugin.product->processor_.resets, 1);
    // Undoes start() in reverse, so that the buses may be changed again.
    plugin.processor->setProcessing(false);
    plugin.component->setActive(false);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ASSERT_EQ(plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    plugin.start(96000.0);
    EXPECT_EQ(plugin.product->processor_.channels, 2u);
    // The same product object serves both runs, so the counter adds up: one initialization for
    // each start.
    EXPECT_EQ(plugin.product->processor_.initializations, 2);
}

TEST(Vst3Wrapper, state_is_the_json_alone) {
    Instance plugin;
    MemoryStream out;
    ASSERT_EQ(plugin.component->getState(&out), kResultOk);
    // Compared as exact text, so key order, number formatting and the version taken from the
    // identity all matter.
    EXPECT_EQ(
        out.data(),
        R"({"version":"9.8.7","params":{"bypass":{"bool":false},"gain":{"f32":0.0},"mode":{"i32":1}},"fields":{}})");

    Instance other;
    // Reading must begin at the stream's current position, past the three filler bytes. This state
    // has neither a version nor a bypass entry, and must load all the same.
    MemoryStream in(
        "xyz" + std::string(R"({"params":{"mode":{"i32":2},"gain":{"f32":-3.5}},"fields":{}})"));
    in.set_position(3);
    ASSERT_EQ(other.component->setState(&in), kResultOk);
    EXPECT_EQ(other.product->mode.unmodulated_plain(), 2.0f);
    EXPECT_EQ(other.product->gain.unmodulated_plain(), -3.5f);
    // The controller has to report the loaded value too: -3.5 dB lies 20.5 above the bottom of a
    // 48 dB range, about 0.427.
    EXPECT_NEAR(other.controller->getParamNormalized(kGainId), (24.0 - 3.5) / 48.0, 1e-7);
}

TEST(Vst3Wrapper, editor_gestures_reach_the_host) {
    // Uses the core directly, without a component; the instance it creates is picked up from
    // `last`.
    framework::InstanceCore core(description);
    FixtureInstance& product = *FixtureDescription::last;
    framework::vst3::HandlerSetter setter(core);
    RecordingHandler handler;
    setter.set_handler(&handler);
    // One reference is the test's own, the other the setter's; passing null later must give the
    // second back.
    EXPECT_EQ(handler.references(), 2);
    setter.begin_edit(product.gain);
    setter.set_normalized(product.gain, 0.25f);
    setter.end_edit(product.gain);
    // Only the 'p' entry carries a value; begin and end are recorded with 0.0.
    const std::vector<Gesture> want = {
        {'b', kGainId, 0.0}, {'p', kGainId, 0.25}, {'e', kGainId, 0.0}};
    EXPECT_EQ(handler.gestures, want);
    // The edit also changes the product's own parameter, not just the host's view: -24 + 0.25 * 48
    // = -12.
    EXPECT_EQ(product.gain.unmodulated_plain(), -12.0f);
    setter.set_handler(nullptr);
    EXPECT_EQ(handler.references(), 1);
    setter.begin_edit(product.gain);  // no host: nothing happens
    EXPECT_EQ(handler.gestures.size(), 3u);
}

}  // namespace
}  // namespace sorn::test::vst3
