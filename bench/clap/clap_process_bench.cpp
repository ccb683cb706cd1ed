// Side by side, in one process: Sorn.clap's process call through the CLAP C
// ABI (event list, buffer plumbing, parameter snapshot and all) and
// Processor::process itself, on 512-frame stereo blocks at 48 kHz of the
// processor benchmark's signal (music, peaks 4 dB over the default
// threshold), default settings, editor closed. Run with
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// so that both cases share the machine's load; the ratio of their medians is
// the ABI's cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "clap_host_driver.h"
#include "sorn/plugin/processor/processor.h"
#include "support/signals.h"

namespace {

namespace abi = sorn::framework::clap;
using namespace sorn::test::clap_host;

constexpr std::size_t kBlock = 512;
constexpr double kFs = 48000.0;

// Ten seconds of the processor benchmark's stereo source.
struct Source {
    std::vector<float> left;
    std::vector<float> right;
    static const Source& get() {
        static const Source s = [] {
            const auto frames = static_cast<std::size_t>(10 * kFs);
            const double peak = std::pow(10.0, (-1.5 + 4.0) / 20.0);
            const auto l = sorn::test::music_mix(frames, kFs, 11, peak);
            const auto r = sorn::test::music_mix(frames, kFs, 12, peak);
            return Source{{l.begin(), l.end()}, {r.begin(), r.end()}};
        }();
        return s;
    }
};

// Each block is processed from a fresh copy of the source, so that the
// limiter keeps seeing the same over-threshold material.
template <typename Process>
void blocks(benchmark::State& state, Process&& process) {
    const Source& src = Source::get();
    std::vector<float> l(kBlock), r(kBlock);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + kBlock > src.left.size()) {
            at = 0;
        }
        std::copy_n(src.left.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
        std::copy_n(src.right.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r.begin());
        at += kBlock;
        process(l.data(), r.data());
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    const double processed = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] =
        benchmark::Counter(processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(processed / kFs, benchmark::Counter::kIsRate);
}

void processor_process(benchmark::State& state) {
    auto params = std::make_shared<sorn::plugin::ParameterSet>();
    sorn::plugin::Processor processor(params);
    const sorn::framework::AudioLayout stereo{"Stereo", 2, 2, "Input", "Output"};
    processor.initialize(stereo, {static_cast<float>(kFs), kBlock, kBlock});
    blocks(state, [&](float* l, float* r) {
        float* channels[2] = {l, r};
        sorn::framework::AudioBuffer buffer{channels, 2, kBlock};
        processor.process(buffer);
    });
}

void clap_process(benchmark::State& state) {
    Host host;
    Instance sorn(host);
    if (!sorn.activate(kFs, kBlock, kBlock) || !sorn.start_processing()) {
        state.SkipWithError("Sorn.clap did not activate");
        return;
    }
    InputEvents no_events;
    OutputEvents sink;
    float* channels[2] = {nullptr, nullptr};
    abi::clap_audio_buffer_t in{channels, nullptr, 2, 0, 0};
    abi::clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    abi::clap_process_t call{};
    call.steady_time = -1;
    call.frames_count = kBlock;
    call.audio_inputs = &in;
    call.audio_outputs = &out;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
    call.in_events = no_events.get();
    call.out_events = sink.get();
    const abi::clap_plugin_t* plugin = sorn.plugin();
    blocks(state, [&](float* l, float* r) {
        channels[0] = l;
        channels[1] = r;
        call.steady_time += call.steady_time < 0 ? 1 : static_cast<std::int64_t>(kBlock);
        plugin->process(plugin, &call);
    });
    sorn.stop_processing();
}

}  // namespace

BENCHMARK(processor_process)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(clap_process)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
