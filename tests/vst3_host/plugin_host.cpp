/*
 * Loads the plug-in library once per process, enters it and keeps its factory, from which each
 * instance is created and then driven through setup, activation, processing and state calls. The
 * log destination goes into the environment before the library is loaded, and the log file is read
 * back from disk on request. Audio calls wrap the caller's vectors in one input and one output bus
 * without copying samples. An instance holds three references to a single object, and its
 * destructor undoes the steps in reverse and checks that none remain.
 */
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/dynamic_library.h"
#include "support/process_environment.h"

namespace sorn::test::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The choice is made on the first call and kept, so changing the environment variable later has no
// effect.
const std::string& module_path() {
    static const std::string path = library_under_test("SORN_TEST_VST3_MODULE", SORN_VST3_BINARY);
    return path;
}

namespace {

// Never unloaded, as hosts keep plug-in libraries: the library's own
// process-wide objects (its logger) stay reachable until exit.
sorn::test::DynamicLibrary& library() {
    static auto* lib = new sorn::test::DynamicLibrary(module_path());
    return *lib;
}

}  // namespace

Module::Module() {
    // The plug-in reads its log destination once, when the module is entered.
    // One file per test process: ctest runs several at once.
    log_path_ = (std::filesystem::temp_directory_path() /
                 ("sorn-vst3-host-" + std::to_string(process_id()) + ".log"))
                    .string();
    // Process ids are reused, so a file left by an earlier run could otherwise bring old lines
    // into the log checks.
    std::filesystem::remove(log_path_);
    set_environment("SORN_LOG", log_path_);
    set_environment("SORN_LOG_LEVEL", "trace");
    // The first use of the library, placed after the environment is set so that the plug-in finds
    // its log settings.
    auto& lib = library();
    if (!lib.loaded()) {
        ADD_FAILURE() << "cannot load " << module_path() << ": " << lib.error();
        // The factory stays null, which leaves each later instance with null interfaces. The
        // failure itself is recorded just once, in the test that first asked for the module.
        return;
    }
#ifdef _WIN32
    using Enter = bool (*)();
    auto enter = lib.symbol_as<Enter>("InitDll");
    if (enter == nullptr || !enter()) {
        ADD_FAILURE() << "InitDll failed";
    }
#else
    using Enter = bool (*)(void*);
    // Outside Windows the entry point takes the library handle; this host passes null.
    auto enter = lib.symbol_as<Enter>("ModuleEntry");
    if (enter == nullptr || !enter(nullptr)) {
        ADD_FAILURE() << "ModuleEntry failed";
    }
#endif
    using GetFactory = IPluginFactory* (*)();
    auto get_factory = lib.symbol_as<GetFactory>("GetPluginFactory");
    factory_ = get_factory != nullptr ? get_factory() : nullptr;
    if (factory_ == nullptr) {
        ADD_FAILURE() << "GetPluginFactory gave nothing";
    }
}

Module& Module::get() {
    // Outlives every test, like the library it holds the factory of.
    static auto* module = new Module();
    return *module;
}

void* Module::symbol(const char* name) const {
    return library().symbol(name);
}

// Reads the whole file afresh on each call and gives an empty string when it cannot be opened.
// Binary mode keeps sizes equal to byte offsets on every platform, which marks rely on.
std::string Module::log_text() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Module::log_since(std::size_t mark) const {
    const std::string text = log_text();
    // A mark at the end means nothing new was logged. The comparison also keeps substr from
    // throwing on a mark beyond the end.
    return mark < text.size() ? text.substr(mark) : std::string();
}

std::string expected_class_id() {
#ifdef _WIN32
    // Windows uses the COM layout, where the first four bytes and the next two pairs are each
    // stored reversed: "TAVA" "ud" "io" becomes "AVAT" "du" "oi". The last eight bytes are the
    // same on both.
    return "AVATduoiSornLim1";
#else
    return "TAVAudioSornLim1";
#endif
}

std::string to_utf8(const TChar* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const auto unit = static_cast<char16_t>(*text);
        // Enough for comparing ASCII texts: any other UTF-16 unit becomes '?', so a surrogate pair
        // gives two.
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return out;
}

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    for (char c : text) {
        // Widens byte by byte, so the input should be ASCII. Going through unsigned char prevents
        // sign extension where char is signed: 0xC3 becomes 0x00C3, not 0xFFC3.
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

// Fatal assertions cannot be used in a constructor, so a failure is recorded and the pointers stay
// null; tests check them before going on.
Plugin::Plugin() {
    IPluginFactory* factory = Module::get().factory();
    if (factory == nullptr) {
        return;
    }
    const std::string cid = expected_class_id();
    void* obj = nullptr;
    if (factory->createInstance(cid.data(), IComponent::iid, &obj) != kResultOk || obj == nullptr) {
        ADD_FAILURE() << "createInstance failed";
        return;
    }
    component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    void* p = nullptr;
    EXPECT_EQ(component->queryInterface(IAudioProcessor::iid, &p), kResultOk);
    processor = static_cast<IAudioProcessor*>(p);
    // A single-object plug-in: the controller is found on the component.
    EXPECT_EQ(component->queryInterface(IEditController::iid, &p), kResultOk);
    controller = static_cast<IEditController*>(p);
}

// The component goes last because its release must report zero references left. An interface still
// held here, or one a test forgot to release, would make that check fail.
Plugin::~Plugin() {
    if (component == nullptr) {
        return;
    }
    if (active_) {
        stop();
    }
    component->terminate();
    if (controller != nullptr) {
        controller->release();
    }
    if (processor != nullptr) {
        processor->release();
    }
    EXPECT_EQ(component->release(), 0u) << "the plug-in kept a reference to itself";
}

tresult Plugin::setup(double sample_rate, std::int32_t max_block) {
    // The structure takes the block size before the sample rate, the reverse of this method's
    // parameters.
    ProcessSetup setup{kRealtime, kSample32, max_block, sample_rate};
    return processor->setupProcessing(setup);
}

void Plugin::start(double sample_rate, std::int32_t max_block) {
    // A failed assertion returns from this function only, and the calling test runs on. The flag
    // is set once all three steps have succeeded.
    ASSERT_EQ(setup(sample_rate, max_block), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    active_ = true;
}

void Plugin::stop() {
    // Processing ends before deactivation, the reverse of starting. These checks are not fatal, so
    // deactivation is tried even if the first call fails.
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(component->setActive(false), kResultOk);
    active_ = false;
}

namespace {

// The bus structures point into the two vectors, so these must be filled before their addresses
// are taken and must not grow until the call returns.
struct Buses {
    std::vector<float*> in_ptrs, out_ptrs;
    AudioBusBuffers in{}, out{};
};

tresult run(IAudioProcessor* processor, Buses& buses, std::int32_t frames,
            ParameterChanges* changes) {
    // The fields not set below, such as events and the transport context, stay null, so the
    // plug-in has to work without them.
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &buses.in;
    data.outputs = &buses.out;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = nullptr;
    return processor->process(data);
}

}  // namespace

tresult Plugin::process(Planar& audio, ParameterChanges* changes, std::uint64_t input_silence) {
    Buses buses;
    for (auto& channel : audio) {
        buses.in_ptrs.push_back(channel.data());
    }
    buses.out_ptrs = buses.in_ptrs;
    buses.in = AudioBusBuffers{};
    buses.in.numChannels = static_cast<int32>(audio.size());
    buses.in.silenceFlags = input_silence;
    buses.in.channelBuffers32 = buses.in_ptrs.data();
    buses.out = AudioBusBuffers{};
    buses.out.numChannels = static_cast<int32>(audio.size());
    buses.out.silenceFlags = 0;
    buses.out.channelBuffers32 = buses.out_ptrs.data();
    // The first channel sets the frame count, so the channels must be of equal length.
    const auto frames = audio.empty() ? 0 : static_cast<std::int32_t>(audio[0].size());
    return run(processor, buses, frames, changes);
}

tresult Plugin::process(const Planar& input, Planar& output, ParameterChanges* changes,
                        std::uint64_t input_silence, std::uint64_t* output_silence) {
    // Filled with 7.0, so samples the plug-in fails to write stand out. This happens before the
    // input is read, so the output must not be the same object as the input.
    output.assign(input.size(), std::vector<float>(input.empty() ? 0 : input[0].size(), 7.0f));
    Buses buses;
    for (std::size_t c = 0; c < input.size(); ++c) {
        // The bus structure has no read-only form, hence the cast; the plug-in must still leave
        // the input alone.
        buses.in_ptrs.push_back(const_cast<float*>(input[c].data()));
        buses.out_ptrs.push_back(output[c].data());
    }
    buses.in = AudioBusBuffers{};
    buses.in.numChannels = static_cast<int32>(input.size());
    buses.in.silenceFlags = input_silence;
    buses.in.channelBuffers32 = buses.in_ptrs.data();
    buses.out = AudioBusBuffers{};
    buses.out.numChannels = static_cast<int32>(output.size());
    buses.out.silenceFlags = 0;
    buses.out.channelBuffers32 = buses.out_ptrs.data();
    const auto frames = input.empty() ? 0 : static_cast<std::int32_t>(input[0].size());
    const tresult result = run(processor, buses, frames, changes);
    if (output_silence != nullptr) {
        *output_silence = buses.out.silenceFlags;
    }
    return result;
}

tresult Plugin::flush(ParameterChanges& changes) {
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0;
    data.inputParameterChanges = &changes;
    return processor->process(data);
}

Planar process_in_blocks(Plugin& plugin, Planar audio, std::size_t block) {
    const std::size_t frames = audio.empty() ? 0 : audio[0].size();
    for (std::size_t start = 0; start < frames; start += block) {
        // The last call takes what remains: 1000 frames in blocks of 333 run as 333, 333, 333 and
        // 1. The block must be above zero and within the maximum the plug-in was set up with.
        const std::size_t n = std::min(block, frames - start);
        Planar call;
        for (const auto& channel : audio) {
            call.emplace_back(channel.begin() + static_cast<long>(start),
                              channel.begin() + static_cast<long>(start + n));
        }
        if (plugin.process(call) != kResultOk) {
            // Throws because gtest's fatal assertions need a function returning void.
            throw std::runtime_error("a process call failed");
        }
        for (std::size_t c = 0; c < audio.size(); ++c) {
            std::copy(call[c].begin(), call[c].end(), audio[c].begin() + static_cast<long>(start));
        }
    }
    return audio;
}

std::string Plugin::save() {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    // The stream lives on the stack, so a reference kept by the plug-in would dangle after the
    // return.
    EXPECT_EQ(stream.references(), 1);
    return stream.data();
}

tresult Plugin::load(const std::string& bytes, std::int64_t position) {
    MemoryStream stream(bytes);
    // Lets a test hand over a stream that is not at its beginning.
    stream.set_position(position);
    const tresult result = component->setState(&stream);
    EXPECT_EQ(stream.references(), 1);
    return result;
}

std::string Plugin::text(std::string_view id, double normalized) {
    // Zeroed first, so a refused call gives an empty text.
    String128 out{};
    EXPECT_EQ(controller->getParamStringByValue(pid(id), normalized, out), kResultOk);
    return to_utf8(out);
}

}  // namespace sorn::test::vst3
