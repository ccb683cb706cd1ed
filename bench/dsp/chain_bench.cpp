// LimiterChain::step per stereo frame at 48 kHz. "frame" is the time per
// stereo frame; "realtime" is seconds of audio processed per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sorn/dsp/limiter_chain.h"
#include "support/signals.h"

namespace {

using sorn::dsp::ChainSettings;
using sorn::dsp::LimiterChain;

constexpr double kFs = 48000.0;
// One second at kFs, counted in stereo frames; an interleaved buffer of this length holds 2 *
// kFrames = 96000 doubles.
constexpr std::size_t kFrames = 48000;

// Decibels to a linear amplitude factor: db(0) is 1, db(-1.5) about 0.841. Adding decibels is
// therefore multiplying factors, which is how levels relative to the threshold are built below.
double db(double v) {
    return std::pow(10.0, v / 20.0);
}

// The common starting point: each benchmark changes only the fields it is about, so two results
// can be compared by the fields in which they differ.
ChainSettings defaults() {
    ChainSettings s;
    s.threshold = db(-1.5);
    // The width is a linear distance, not a ratio: from the threshold to 1 dB above it, here 0.841
    // * 1.122 - 0.841, about 0.103. It has to be computed after the threshold.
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
    // With the default threshold, 4 dB over gives a peak of db(2.5), about 1.33, and -3 gives
    // db(-4.5), about 0.60.
    const double peak = threshold * db(over_db);
    // Different seeds keep the two channels from being identical.
    return sorn::test::interleave(sorn::test::music_mix(kFrames, kFs, 1, peak),
                                  sorn::test::music_mix(kFrames, kFs, 2, peak));
}

void run(benchmark::State& state, const ChainSettings& s, const std::vector<double>& input) {
    // Built once, outside the timed loop, so envelope and filter states carry over from one
    // iteration to the next; only the first iteration starts from a fresh chain.
    LimiterChain chain(kFs, 2, s);
    std::vector<double> buf(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        // step overwrites its frame with the output, so without a new copy the second iteration
        // would measure already limited material. The copy is made with the timer paused, and buf
        // already has the right size, so it need not allocate.
        buf = input;
        state.ResumeTiming();
        double* p = buf.data();
        for (std::size_t n = 0; n < kFrames; ++n, p += 2) {
            // The readout is otherwise unused; keeping it observable stops the optimiser from
            // dropping the work behind it.
            benchmark::DoNotOptimize(chain.step(p, 2));
        }
        benchmark::ClobberMemory();
    }
    const auto frames = static_cast<double>(kFrames);
    // An item is one stereo frame, summed over all iterations.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kFrames));
    // Both counters take the amount of one iteration and let the library multiply by the iteration
    // count; kInvert turns frames per second into seconds per frame. If an iteration took 4.8 ms,
    // "frame" would be 100 ns and "realtime" about 208.
    state.counters["frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(frames / kFs, benchmark::Counter::kIsIterationInvariantRate);
}

// The same through step_block in 512-frame blocks, as the processor runs it.
void run_blocks(benchmark::State& state, const ChainSettings& s, const std::vector<double>& input) {
    LimiterChain chain(kFs, 2, s);
    std::vector<double> buf(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        buf = input;
        state.ResumeTiming();
        for (std::size_t at = 0; at < kFrames; at += 512) {
            // The offset is in doubles (two per frame) but the length is in frames. 48000 is not a
            // multiple of 512: 93 full blocks leave a last one of 384, which the minimum keeps
            // inside the buffer.
            chain.step_block(buf.data() + 2 * at, std::min<std::size_t>(512, kFrames - at), 2);
        }
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = benchmark::Counter(
        static_cast<double>(kFrames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void saturator_under_threshold_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    run_blocks(state, s, stereo_mix(s.threshold, -3.0));
}
BENCHMARK(saturator_under_threshold_blocks);

void defaults_music_4db_over_blocks(benchmark::State& state) {
    const ChainSettings s = defaults();
    run_blocks(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(defaults_music_4db_over_blocks);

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
    // Only the detector differs from defaults_music_4db_over, so the gap between the two is the
    // detector's cost.
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(per_band_detector);

void per_band_detector_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    run_blocks(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(per_band_detector_blocks);

// The block path on decaying tails: silence into a fresh chain, and a −300 dB
// noise floor, which must cost no more than music (no subnormal states).
void per_band_detector_blocks_silence(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    run_blocks(state, s, std::vector<double>(2 * kFrames, 0.0));
}
BENCHMARK(per_band_detector_blocks_silence);

void per_band_detector_blocks_minus_300_db(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    // An amplitude of 1e-15 is 20 * log10(1e-15) = -300 dB.
    run_blocks(state, s,
               sorn::test::interleave(sorn::test::noise(kFrames, 1, 1e-15),
                                      sorn::test::noise(kFrames, 2, 1e-15)));
}
BENCHMARK(per_band_detector_blocks_minus_300_db);

// Silence into a fresh chain, and the same silence after a loud burst while
// the band detector's states decay (here they would pass through subnormal
// values, which stall the processor, if they did not snap to zero first).
// The argument is how many seconds after the burst the measured second starts.
void per_band_detector_silence(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    run(state, s, std::vector<double>(2 * kFrames, 0.0));
}
BENCHMARK(per_band_detector_silence);

void per_band_detector_tail_after_burst(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope.detector = sorn::dsp::Detector::PerBand;
    LimiterChain settled(kFs, 2, s);
    std::vector<double> burst = stereo_mix(s.threshold, 12.0);
    // kFrames counts doubles here, so 48000 of them are 24000 stereo frames.
    burst.resize(kFrames);  // half a second
    for (std::size_t n = 0; n < burst.size(); n += 2) {
        settled.step(&burst[n], 2);
    }
    // Whole seconds to frames: an argument of 14 runs 672000 silent frames, untimed, before
    // measuring starts.
    const auto silent = static_cast<std::size_t>(static_cast<double>(state.range(0)) * kFs);
    for (std::size_t n = 0; n < silent; ++n) {
        // Zeroed anew for each step, because step writes its output into the frame and that must
        // not be fed back as input.
        double frame[2] = {0.0, 0.0};
        settled.step(frame, 2);
    }
    std::vector<double> buf(2 * kFrames);
    for (auto _ : state) {
        state.PauseTiming();
        // Without the copy, each iteration would start a second further down the decay, and the
        // result would depend on how many iterations the library chose.
        LimiterChain chain = settled;  // the same stretch of tail every time
        std::fill(buf.begin(), buf.end(), 0.0);
        state.ResumeTiming();
        double* p = buf.data();
        for (std::size_t n = 0; n < kFrames; ++n, p += 2) {
            benchmark::DoNotOptimize(chain.step(p, 2));
        }
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = benchmark::Counter(
        static_cast<double>(kFrames),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(per_band_detector_tail_after_burst)->Arg(1)->Arg(14)->Arg(40);

void residual_cascade_over_threshold(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = sorn::dsp::Topology::Cascade;
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_cascade_over_threshold);

void residual_cascade_over_threshold_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = sorn::dsp::Topology::Cascade;
    run_blocks(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_cascade_over_threshold_blocks);

// The other topologies, and the cascade behind the envelope limiter; the
// argument is the topology's index.
void residual_over_threshold(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    // The cast is unchecked, so each Arg registered below must be the value of an existing
    // topology.
    s.residual.topology = static_cast<sorn::dsp::Topology>(state.range(0));
    run(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_over_threshold)->Arg(0)->Arg(1);

void residual_over_threshold_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = static_cast<sorn::dsp::Topology>(state.range(0));
    run_blocks(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_over_threshold_blocks)->Arg(0)->Arg(1);

// The envelope stays on as in defaults(); against residual_cascade_over_threshold_blocks the
// difference is what the envelope adds.
void residual_cascade_enveloped_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = sorn::dsp::Topology::Cascade;
    run_blocks(state, s, stereo_mix(s.threshold, 4.0));
}
BENCHMARK(residual_cascade_enveloped_blocks);

// Same settings as residual_cascade_over_threshold_blocks with the peaks 7 dB lower, so only the
// material differs.
void residual_under_threshold_blocks(benchmark::State& state) {
    ChainSettings s = defaults();
    s.envelope_on = false;
    s.mode = sorn::dsp::Mode::Residual;
    s.residual.topology = sorn::dsp::Topology::Cascade;
    run_blocks(state, s, stereo_mix(s.threshold, -3.0));
}
BENCHMARK(residual_under_threshold_blocks);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
