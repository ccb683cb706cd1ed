// Twenty times over: load the library, run an instance through a whole
// session in one format, unload. Nothing may hang, crash or leak, and every
// load must behave like the first.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "sorn/framework/clap/abi/entry.h"
#include "sorn/framework/clap/abi/factory.h"
#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"
#include "support/dynamic_library.h"

namespace clap = sorn::framework::clap;
using namespace Steinberg;

namespace {

constexpr int kCycles = 20;
constexpr std::uint32_t kFrames = 256;

// An impulse through a fresh instance at its defaults: the first sample is
// driven at unity overall gain under the threshold, so it comes back as sent.
constexpr float kImpulse = 0.25f;

// The host offers no extensions, so the plugin has to manage on the core CLAP calls alone.
const void* no_extension(const clap::clap_host*, const char*) {
    return nullptr;
}
void no_request(const clap::clap_host*) {}

// An empty event list: with a size of 0 there is no valid index to ask no_event for.
std::uint32_t no_events(const clap::clap_input_events*) {
    return 0;
}
const clap::clap_event_header_t* no_event(const clap::clap_input_events*, std::uint32_t) {
    return nullptr;
}
// In CLAP, true means the event was accepted, so the plugin does not see a full queue.
bool drop_event(const clap::clap_output_events*, const clap::clap_event_header_t*) {
    return true;
}

// One CLAP session; returns the first output sample.
float clap_session(const sorn::test::DynamicLibrary& library) {
    // A missing entry returns 0, which also fails the caller's comparison with 0.25.
    const auto* entry = library.symbol_as<const clap::clap_plugin_entry*>("clap_entry");
    if (entry == nullptr) {
        ADD_FAILURE() << "no clap_entry";
        return 0.0f;
    }
    // CLAP wants init before any factory is requested; the deinit at the end balances it, even
    // when no plugin could be made.
    EXPECT_TRUE(entry->init(SORN_CLAP_PATH));
    const auto* factory =
        static_cast<const clap::clap_plugin_factory*>(entry->get_factory("clap.plugin-factory"));
    EXPECT_NE(factory, nullptr);
    float first = 0.0f;
    // If there is not exactly one plugin the session is skipped and first stays 0, so the caller's
    // check reports it.
    if (factory != nullptr && factory->get_plugin_count(factory) == 1) {
        // The plugin may keep this pointer, so the host has to outlive it; the plugin is destroyed
        // before this block ends.
        clap::clap_host host{};
        host.clap_version = clap::clap_version_t{1, 2, 2};
        host.name = "load cycles";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        host.get_extension = no_extension;
        host.request_restart = no_request;
        host.request_process = no_request;
        host.request_callback = no_request;
        const char* id = factory->get_plugin_descriptor(factory, 0)->id;
        const clap::clap_plugin* plugin = factory->create_plugin(factory, &host, id);
        EXPECT_NE(plugin, nullptr);
        if (plugin != nullptr) {
            // The calls follow CLAP's lifecycle: init, activate, start_processing, process, and
            // then the way back in reverse order.
            EXPECT_TRUE(plugin->init(plugin));
            EXPECT_TRUE(plugin->activate(plugin, 48000.0, 1, kFrames));
            EXPECT_TRUE(plugin->start_processing(plugin));

            std::array<std::vector<float>, 2> samples{std::vector<float>(kFrames, 0.0f),
                                                      std::vector<float>(kFrames, 0.0f)};
            samples[0][0] = kImpulse;
            samples[1][0] = kImpulse;
            std::array<float*, 2> channels{samples[0].data(), samples[1].data()};
            // The one buffer serves as input and output, so this session runs in place. It has
            // 32-bit data only, two channels, no latency and no channel marked constant.
            clap::clap_audio_buffer_t buffer{channels.data(), nullptr, 2, 0, 0};
            clap::clap_input_events_t in{nullptr, no_events, no_event};
            clap::clap_output_events_t out{nullptr, drop_event};
            clap::clap_process_t process{};
            // In CLAP, -1 says that the host has no steady sample counter.
            process.steady_time = -1;
            process.frames_count = kFrames;
            process.audio_inputs = &buffer;
            process.audio_outputs = &buffer;
            process.audio_inputs_count = 1;
            process.audio_outputs_count = 1;
            process.in_events = &in;
            process.out_events = &out;
            EXPECT_EQ(plugin->process(plugin, &process), clap::CLAP_PROCESS_CONTINUE);
            // Read before destroy, though the samples belong to the test; since processing was in
            // place, the output has replaced the impulse.
            first = samples[0][0];

            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }
    }
    entry->deinit();
    return first;
}

// One VST3 session; returns the first output sample.
float vst3_session(const sorn::test::DynamicLibrary& library) {
#ifdef _WIN32
    // The module entry points differ by platform: on Windows they take no argument, elsewhere
    // entry takes the library handle, passed here as null.
    auto enter = library.symbol_as<bool (*)()>("InitDll");
    auto leave = library.symbol_as<bool (*)()>("ExitDll");
    EXPECT_TRUE(enter != nullptr && enter());
#else
    auto enter = library.symbol_as<bool (*)(void*)>("ModuleEntry");
    auto leave = library.symbol_as<bool (*)()>("ModuleExit");
    EXPECT_TRUE(enter != nullptr && enter(nullptr));
#endif
    auto get_factory = library.symbol_as<IPluginFactory* (*)()>("GetPluginFactory");
    float first = 0.0f;
    // A missing export leaves this null, and first then stays 0, so the caller's comparison fails
    // as well.
    IPluginFactory* factory = get_factory != nullptr ? get_factory() : nullptr;
    EXPECT_NE(factory, nullptr);
    if (factory != nullptr) {
        PClassInfo info{};
        // The first class in the factory is taken to be the audio component, and its id is what
        // createInstance receives.
        EXPECT_EQ(factory->getClassInfo(0, &info), kResultOk);
        Vst::IComponent* component = nullptr;
        // On success the caller owns one reference, given back by the release at the end of this
        // block.
        EXPECT_EQ(factory->createInstance(info.cid, Vst::IComponent::iid,
                                          reinterpret_cast<void**>(&component)),
                  kResultOk);
        if (component != nullptr) {
            EXPECT_EQ(component->initialize(nullptr), kResultOk);
            Vst::IAudioProcessor* processor = nullptr;
            // A successful query adds a reference of its own, so the processor needs a release
            // besides the component's.
            EXPECT_EQ(component->queryInterface(Vst::IAudioProcessor::iid,
                                                reinterpret_cast<void**>(&processor)),
                      kResultOk);
            if (processor != nullptr) {
                // VST3 expects the setup while the component is inactive, so it comes before
                // setActive.
                Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kFrames, 48000.0};
                EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
                EXPECT_EQ(component->setActive(true), kResultOk);
                // The result is not checked, because a plug-in may answer kNotImplemented here.
                processor->setProcessing(true);

                // Input and output are separate here, unlike in the CLAP session, so out_samples
                // starts silent and the impulse can only arrive through processing.
                std::array<std::vector<float>, 2> in_samples{std::vector<float>(kFrames, 0.0f),
                                                             std::vector<float>(kFrames, 0.0f)};
                std::array<std::vector<float>, 2> out_samples{std::vector<float>(kFrames, 0.0f),
                                                              std::vector<float>(kFrames, 0.0f)};
                in_samples[0][0] = kImpulse;
                in_samples[1][0] = kImpulse;
                std::array<float*, 2> ins{in_samples[0].data(), in_samples[1].data()};
                std::array<float*, 2> outs{out_samples[0].data(), out_samples[1].data()};
                Vst::AudioBusBuffers input{};
                input.numChannels = 2;
                input.channelBuffers32 = ins.data();
                Vst::AudioBusBuffers output{};
                output.numChannels = 2;
                output.channelBuffers32 = outs.data();
                // The zeroed struct leaves the parameter changes, events and process context null,
                // which a VST3 host may do.
                Vst::ProcessData data{};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = static_cast<int32>(kFrames);
                data.numInputs = 1;
                data.numOutputs = 1;
                data.inputs = &input;
                data.outputs = &output;
                EXPECT_EQ(processor->process(data), kResultOk);
                first = out_samples[0][0];

                processor->setProcessing(false);
                EXPECT_EQ(component->setActive(false), kResultOk);
                processor->release();
            }
            // Terminate comes after the processor's reference is gone and before the component's
            // last release.
            EXPECT_EQ(component->terminate(), kResultOk);
            component->release();
        }
        factory->release();
    }
    // Leaving the module comes last, once the factory and all objects made from it have been
    // released.
    EXPECT_TRUE(leave != nullptr && leave());
    return first;
}

TEST(LoadCycles, twenty_loads_and_unloads_in_each_format_behave_like_the_first) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        {
            sorn::test::DynamicLibrary library(SORN_CLAP_PATH);
            ASSERT_TRUE(library.loaded()) << library.error();
            // The exact comparison works because 0.25 is a power of two and a float holds it
            // without rounding. Each library lives in its own scope, so it is gone before the next
            // one loads.
            EXPECT_EQ(clap_session(library), kImpulse) << "CLAP, cycle " << cycle;
        }
        {
            sorn::test::DynamicLibrary library(SORN_VST3_BINARY);
            ASSERT_TRUE(library.loaded()) << library.error();
            EXPECT_EQ(vst3_session(library), kImpulse) << "VST3, cycle " << cycle;
        }
    }
}

}  // namespace
