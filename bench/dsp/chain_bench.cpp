// LimiterChain::step per stereo frame at 48 kHz. "frame" is the time per
// stereo frame; "realtime" is seconds of audio processed per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sorn/dsp/limiter_chain.h"
#include "support/signals.h"

namespace {

using sorn::dsp::ChainSettings;
using sorn::dsp::LimiterChain;

constexpr double kFs = 48000.0;
constexpr std::size_t kFrames = 48000;

double db(double v) { return std::pow(10.0, v / 20.0); }

ChainSettings defaults() {
    ChainSettings s;
    s.threshold = db(-1.5);
    s.width = s.threshold * db(1.0) - s.threshold;
    s.law = sorn::dsp::Law::Tanh;
    s.asymmetry = 0.0;
    s.mode = sorn::dsp::Mode::Saturator;
    s.envelope_on = true;
    s.envelope = {0.003, 0.150, 0.030, 3.0, sorn::dsp::Detector::PeakHold};
    s.residual = {150.0, 600.0, db(3.0), sorn::dsp::Topology::Single};
    return s;
}

// One second of a stereo music-like mix with its peaks `over_db` above the threshold.
std::vector<double> stereo_mix(double threshold, double over_db) {
    const double peak = threshold * db(over_db);
    return sorn::test::interleave(sorn::test::music_mix(kFrames, kFs, 1, peak),
                                  sorn::test::music_mix(kFrames, kFs, 2, peak));
}

void run(benchmark::State& state, const ChainSettings& s, const std::vector<double>& input) {
    LimiterChain chain(kFs, 2, s);
    std::vector<double> buf(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        buf = input;
        state.ResumeTiming();
        double* p = buf.data();
        for (std::size_t n = 0; n < kFrames; ++n, p += 2) {
            benchmark::DoNotOptimize(chain.step(p, 2));
        }
        benchmark::ClobberMemory();
    }
    const auto frames = static_cast<double>(kFrames);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kFrames));
    state.counters["frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(frames / kFs, benchmark::Counter::kIsIterationInvariantRate);
}

void saturator_under_threshold(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    run(state, s, stereo_mix(s.threshold, -3.0));
}
BENCHMARK(saturator_under_threshold);

void defaults_music_4db_over(benchmark::State& state) {
    const ChainSettings s = defaults();
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(defaults_music_4db_over);

void per_band_detector(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(per_band_detector);

void residual_cascade_over_threshold(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = sorn::dsp::Topology::Cascade;
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_cascade_over_threshold);

}  // namespace

BENCHMARK_MAIN();
