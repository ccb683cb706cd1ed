// The editor asks for the newer version on every frame; this is what one
// such question costs once the check has stored its answer.

#include "sorn/plugin/update/update_check.h"
#include "sorn/plugin/update/version.h"

#include <benchmark/benchmark.h>

namespace {

using sorn::plugin::update::CheckConfig;
using sorn::plugin::update::UpdateNotifier;

void newer_version_per_frame(benchmark::State& state) {
    UpdateNotifier notifier{CheckConfig{}};
    notifier.store("0.1.10");
    for (auto _ : state)
        benchmark::DoNotOptimize(notifier.newer_version(sorn::plugin::update::kRunningVersion));
}
BENCHMARK(newer_version_per_frame);

void newer_version_while_empty(benchmark::State& state) {
    UpdateNotifier notifier{CheckConfig{}};
    for (auto _ : state)
        benchmark::DoNotOptimize(notifier.newer_version(sorn::plugin::update::kRunningVersion));
}
BENCHMARK(newer_version_while_empty);

}  // namespace

BENCHMARK_MAIN();
