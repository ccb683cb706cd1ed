#include <benchmark/benchmark.h>

#include "sorn/dsp/chain_settings.h"

static void settings_compare(benchmark::State& state) {
    sorn::dsp::ChainSettings a, b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(settings_compare);

BENCHMARK_MAIN();
