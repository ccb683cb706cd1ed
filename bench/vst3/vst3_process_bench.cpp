// Sorn through the VST3 wrapper: IAudioProcessor::process on 512-frame stereo
// blocks at 48 kHz, out of place, fed music whose peaks sit 4 dB over the
// threshold; once without automation and once with four points per block
// (the block is cut at each). Reports ns per stereo frame and the realtime
// factor, to set beside the processor's own benchmark.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "sorn/framework/params/param.h"
#include "sorn/framework/vst3/factory.h"
#include "sorn/plugin/module/sorn_description.h"
#include "support/signals.h"
#include "vst3_host/host_objects.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;
constexpr double kFs = 48000.0;

void process_blocks(benchmark::State& state, bool automated) {
    IPluginFactory* factory =
        sorn::framework::vst3::plugin_factory(sorn::plugin::sorn_description());
    // The class id as it lies in memory (COM byte order on Windows).
#ifdef _WIN32
    const char* class_id = "AVATduoiSornLim1";
#else
    const char* class_id = "TAVAudioSornLim1";
#endif
    void* obj = nullptr;
    if (factory->createInstance(class_id, IComponent::iid, &obj) != kResultOk) {
        state.SkipWithError("createInstance failed");
        factory->release();
        return;
    }
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    component->queryInterface(IAudioProcessor::iid, &obj);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kFs};
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);

    const std::size_t frames = static_cast<std::size_t>(10 * kFs);
    const double peak = std::pow(10.0, (-1.5 + 4.0) / 20.0);
    const auto left = sorn::test::music_mix(frames, kFs, 11, peak);
    const auto right = sorn::test::music_mix(frames, kFs, 12, peak);
    const std::vector<float> source_l(left.begin(), left.end());
    const std::vector<float> source_r(right.begin(), right.end());
    std::vector<float> out_l(kBlock), out_r(kBlock);

    // Output gain moves a little at four offsets: the settings snapshot
    // changes in every piece, the worst case for the cut.
    sorn::test::vst3::ParameterChanges changes;
    const ParamID output = sorn::framework::param_hash("output");
    for (int32 k = 0; k < 4; ++k) {
        changes.add(output, 100 * k + 37, 0.70 + 0.01 * k);
    }

    float* in_ptrs[2] = {nullptr, nullptr};
    float* out_ptrs[2] = {out_l.data(), out_r.data()};
    AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = in_ptrs;
    out.channelBuffers32 = out_ptrs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = automated ? &changes : nullptr;

    std::size_t at = 0;
    for (auto _ : state) {
        if (at + static_cast<std::size_t>(kBlock) > frames) {
            at = 0;
        }
        // Out of place: the input is read where it lies.
        in_ptrs[0] = const_cast<float*>(source_l.data() + at);
        in_ptrs[1] = const_cast<float*>(source_r.data() + at);
        at += static_cast<std::size_t>(kBlock);
        processor->process(data);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::ClobberMemory();
    }
    const double processed = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] =
        benchmark::Counter(processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(processed / kFs, benchmark::Counter::kIsRate);

    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
}

void plain_blocks(benchmark::State& state) {
    process_blocks(state, false);
}
void automated_blocks(benchmark::State& state) {
    process_blocks(state, true);
}

}  // namespace

BENCHMARK(plain_blocks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(automated_blocks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
