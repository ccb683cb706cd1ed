// Processor::process on 512-frame stereo blocks at 48 kHz with the default
// settings, fed music whose peaks sit 4 dB over the threshold. Reports ns per
// frame and the realtime factor, with the editor closed and open, for a
// stereo and for a mono track and for the per-band detector.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sorn/plugin/processor/processor.h"
#include "support/signals.h"

namespace {

using sorn::plugin::FrameHistory;
using sorn::plugin::ParameterSet;
using sorn::plugin::Processor;

constexpr std::size_t kBlock = 512;
constexpr double kFs = 48000.0;

void process_blocks(benchmark::State& state, bool editor_open, std::size_t channel_count = 2,
                    bool per_band = false) {
    auto params = std::make_shared<ParameterSet>();
    params->editor_size()->set_open(editor_open);
    if (per_band) {
        params->env_on.set_value(true);
        params->detector.set_index(1);
    }
    Processor processor(params);
    const sorn::framework::AudioLayout layout =
        channel_count == 1 ? sorn::framework::AudioLayout{"Mono", 1, 1, "Input", "Output"}
                           : sorn::framework::AudioLayout{"Stereo", 2, 2, "Input", "Output"};
    processor.initialize(layout, {static_cast<float>(kFs), kBlock, kBlock});

    // Ten seconds of source; every block is processed from a fresh copy so
    // that the limiter keeps seeing the same over-threshold material.
    const std::size_t frames = static_cast<std::size_t>(10 * kFs);
    const double peak = std::pow(10.0, (-1.5 + 4.0) / 20.0);
    const auto left = sorn::test::music_mix(frames, kFs, 11, peak);
    const auto right = sorn::test::music_mix(frames, kFs, 12, peak);
    const std::vector<float> source_l(left.begin(), left.end());
    const std::vector<float> source_r(right.begin(), right.end());
    std::vector<float> l(kBlock), r(kBlock);
    float* channels[2] = {l.data(), r.data()};
    FrameHistory history;

    std::size_t at = 0;
    for (auto _ : state) {
        // The copy (4 KiB) costs well under 0.1 ns per frame; pausing the
        // timer would cost far more.
        if (at + kBlock > frames) {
            at = 0;
        }
        std::copy_n(source_l.begin() + static_cast<std::ptrdiff_t>(at), kBlock, l.begin());
        std::copy_n(source_r.begin() + static_cast<std::ptrdiff_t>(at), kBlock, r.begin());
        at += kBlock;
        if (editor_open) {
            processor.exchange()->drain_into(history);  // as the editor does each frame
        }

        sorn::framework::AudioBuffer buffer{channels, channel_count, kBlock};
        processor.process(buffer);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    const double processed = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_frame"] =
        benchmark::Counter(processed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(processed / kFs, benchmark::Counter::kIsRate);
}

void editor_closed(benchmark::State& state) {
    process_blocks(state, false);
}
void editor_open(benchmark::State& state) {
    process_blocks(state, true);
}
// A mono track: the left channel alone.
void mono_editor_closed(benchmark::State& state) {
    process_blocks(state, false, 1);
}
void mono_editor_open(benchmark::State& state) {
    process_blocks(state, true, 1);
}

// The per-band detector: its block path with the editor closed, and with
// it open the block path that also folds the meters' readouts.
void per_band_editor_closed(benchmark::State& state) {
    process_blocks(state, false, 2, true);
}
void per_band_editor_open(benchmark::State& state) {
    process_blocks(state, true, 2, true);
}

}  // namespace

BENCHMARK(editor_closed)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(editor_open)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(mono_editor_closed)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(mono_editor_open)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(per_band_editor_closed)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(per_band_editor_open)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
