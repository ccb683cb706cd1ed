// sorn-render's speed: a 60-second stereo 48 kHz float file with default
// settings, the whole job (read, limit, measure, write; also converted to
// 44.1 kHz 16-bit), the tool itself as a user runs it (at defaults,
// delivering to a loudness and a true-peak ceiling, measuring alone; with its
// CPU time and peak memory, also on ten-minute and two-hour files), and the
// job's parts apart, each part on one core. The job runs its parts on
// threads beside each other, so its wall time is that of the slowest of them
// (a stream's true-peak meter, unless it is left out) plus the commit, and
// its CPU time their sum. The "realtime" counter is seconds of audio per
// second of work.
#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dither.h"
#include "engine.h"
#include "job.h"
#include "loudness.h"
#include "resampled_source.h"
#include "sorn/tools/audio_file.h"
#include "sorn/tools/demo_signal.h"
#include "sorn/tools/true_peak_meter.h"

namespace {

constexpr int RATE = 48000;
constexpr std::size_t FRAMES = 60 * RATE;
constexpr double SECONDS = 60.0;

// Six loops of the demo clip: music with peaks over the default threshold.
struct Fixture {
    std::filesystem::path dir;
    std::string input;
    std::vector<float> left, right;

    Fixture() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sorn-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        input = (dir / "minute.wav").string();
        const sorn::tools::DemoClip clip = sorn::tools::make_demo_clip();
        left.resize(FRAMES);
        right.resize(FRAMES);
        std::vector<float> interleaved(FRAMES * 2);
        for (std::size_t i = 0; i < FRAMES; ++i) {
            left[i] = clip.left[i % clip.left.size()];
            right[i] = clip.right[i % clip.right.size()];
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        SF_INFO info{};
        info.samplerate = RATE;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(input.c_str(), SFM_WRITE, &info);
        sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(FRAMES));
        sf_close(f);
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State& state) {
    state.counters["realtime"] = benchmark::Counter(
        SECONDS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Seconds per stereo frame: "38n" reads 38 ns.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(FRAMES) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

sorn::render::FileReport run_once(benchmark::State& state, const sorn::render::Job& job) {
    std::atomic<bool> stop{false};
    auto engine = sorn::render::make_engine();
    sorn::render::JobProgress progress;
    auto r = sorn::render::run_job(job, *engine, progress, stop);
    if (!r.ok()) {
        state.SkipWithError(r.error.c_str());
    }
    return r;
}

// The whole job as sorn-render runs it on one file, replacing the output of
// the run before (--force), its CPU time that of all its threads. Args: the
// loudness measured (1) or not (0).
void whole_run(benchmark::State& state) {
    Fixture& f = fixture();
    sorn::render::Job job;
    job.input = f.input;
    job.output = (f.dir / "out.wav").string();
    job.force = true;
    job.measure_loudness = state.range(0) != 0;
    for (auto _ : state) {
        const auto r = run_once(state, job);
        benchmark::DoNotOptimize(r.output_peak);
    }
    report(state);
}
BENCHMARK(whole_run)
    ->ArgName("loudness")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The whole job delivering a CD master: converted to 44.1 kHz before Sorn
// (rate 1), written as 16-bit with TPDF dither (s16 1), loudness measured;
// each apart to see what it costs.
void whole_run_delivery(benchmark::State& state) {
    Fixture& f = fixture();
    sorn::render::Job job;
    job.input = f.input;
    job.output = (f.dir / "delivered.wav").string();
    job.force = true;
    if (state.range(0) != 0) {
        job.rate = 44100;
    }
    if (state.range(1) != 0) {
        job.format = sorn::tools::SampleFormat::Pcm16;
    }
    for (auto _ : state) {
        const auto r = run_once(state, job);
        benchmark::DoNotOptimize(r.output_peak);
    }
    report(state);
}
BENCHMARK(whole_run_delivery)
    ->ArgNames({"rate", "s16"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same into a new file each time: no old file to free when the new one
// takes its name.
void whole_run_new_file(benchmark::State& state) {
    Fixture& f = fixture();
    sorn::render::Job job;
    job.input = f.input;
    job.output = (f.dir / "fresh.wav").string();
    for (auto _ : state) {
        const auto r = run_once(state, job);
        benchmark::DoNotOptimize(r.output_peak);
        state.PauseTiming();
        std::filesystem::remove(job.output);
        state.ResumeTiming();
    }
    report(state);
}
BENCHMARK(whole_run_new_file)->Unit(benchmark::kMillisecond)->UseRealTime();

// The built-in demo (ten seconds), as ./scripts/run.sh renders it, timed as
// the report times it: without composing the clip.
void demo_run(benchmark::State& state) {
    Fixture& f = fixture();
    sorn::render::Job job;
    job.output = (f.dir / "demo.wav").string();
    job.force = true;
    double audio = 0.0;
    for (auto _ : state) {
        const auto r = run_once(state, job);
        state.SetIterationTime(r.seconds);
        audio += r.duration();
    }
    state.counters["realtime"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(demo_run)->Unit(benchmark::kMillisecond)->UseManualTime();

// sorn-render itself, spawned as a user runs it, its output thrown away:
// the wall time, the CPU time of all its threads, and the process's peak
// resident memory. The peak is read
// from /proc as the tool runs (its high-water mark, every 2 ms): the
// rusage of a spawned child would count this process's memory too, which
// the child held until its exec.
struct ToolRun {
    double seconds = 0.0;
    double cpu_seconds = 0.0;  // user and system
    double peak_rss_mb = 0.0;
    int status = -1;
};

extern "C" char** environ;

double high_water_mb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

ToolRun run_tool(std::vector<std::string> args) {
    args.insert(args.begin(), SORN_RENDER_PATH);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ToolRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Returns once the child has gone over to the tool's image.
    if (posix_spawn(&pid, SORN_RENDER_PATH, &io, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
            run.peak_rss_mb = std::max(run.peak_rss_mb, high_water_mb(pid));
            ::usleep(2000);
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
        };
        run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&io);
    return run;
}

// What the tool is asked for, by the benchmarks' argument.
std::vector<std::string> tool_args(int which, const std::string& input, const std::string& output) {
    switch (which) {
        case 1:
            return {input, "-o", output, "--force", "--target-lufs", "-14", "--true-peak-max",
                    "-1"};
        case 2: return {input, "--measure"};
        case 3: return {input, "-o", output, "--force", "--target-lufs", "-14"};
        default: return {input, "-o", output, "--force"};
    }
}

void tool_report(benchmark::State& state, double audio_seconds, double peak_rss_mb,
                 double cpu_seconds) {
    state.counters["realtime"] = benchmark::Counter(
        audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = peak_rss_mb;
    // CPU seconds of the tool per run, all its threads.
    state.counters["cpu_s"] = benchmark::Counter(cpu_seconds, benchmark::Counter::kAvgIterations);
}

// The tool on the one-minute file. Args: defaults (0), --target-lufs -14
// --true-peak-max -1 (1), --measure (2).
void tool_run(benchmark::State& state) {
    Fixture& f = fixture();
    const auto args =
        tool_args(static_cast<int>(state.range(0)), f.input, (f.dir / "tool-out.wav").string());
    double peak = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const ToolRun r = run_tool(args);
        if (r.status != 0) {
            state.SkipWithError("sorn-render failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peak_rss_mb);
        cpu += r.cpu_seconds;
    }
    tool_report(state, SECONDS, peak, cpu);
}
BENCHMARK(tool_run)
    ->ArgName("case")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The one-minute music `minutes` times over, 16-bit.
void write_minutes(const std::string& input, int minutes) {
    Fixture& f = fixture();
    std::vector<short> minute(FRAMES * 2);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        minute[2 * i] = static_cast<short>(std::lrint(f.left[i] * 16384.0f));
        minute[2 * i + 1] = static_cast<short>(std::lrint(f.right[i] * 16384.0f));
    }
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
    for (int m = 0; m < minutes; ++m) {
        sf_writef_short(file, minute.data(), static_cast<sf_count_t>(FRAMES));
    }
    sf_close(file);
}

// The tool on a longer file (16-bit, written for the benchmark and removed
// after), by its minutes: ten, the length the tool's CPU time per job is
// judged on (case 0, the defaults, loudness measured); two hours, where the
// loudness search's memory must not grow with the file (cases 3,
// --target-lufs -14, and 1, with --true-peak-max -1).
void tool_run_long(benchmark::State& state) {
    Fixture& f = fixture();
    const auto minutes = static_cast<int>(state.range(0));
    const std::string input = (f.dir / "long.wav").string();
    write_minutes(input, minutes);
    const auto args =
        tool_args(static_cast<int>(state.range(1)), input, (f.dir / "long-out.wav").string());
    double peak = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const ToolRun r = run_tool(args);
        if (r.status != 0) {
            state.SkipWithError("sorn-render failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peak_rss_mb);
        cpu += r.cpu_seconds;
    }
    std::filesystem::remove(input);
    std::filesystem::remove(f.dir / "long-out.wav");
    tool_report(state, minutes * SECONDS, peak, cpu);
}
BENCHMARK(tool_run_long)
    ->ArgNames({"minutes", "case"})
    ->Args({10, 0})
    ->Args({120, 3})
    ->Args({120, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime();

// File I/O alone: read the file and write it back, nothing in between.
void file_io_only(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string output = (f.dir / "copy.wav").string();
    std::vector<float> buffer(8192 * 2);
    for (auto _ : state) {
        sorn::tools::AudioReader reader(f.input);
        sorn::tools::AudioWriter writer(output, reader.format(), 2, RATE);
        while (const std::size_t n = reader.read(buffer.data(), 8192)) {
            writer.write(buffer.data(), n);
        }
        writer.commit(true);
    }
    report(state);
}
BENCHMARK(file_io_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding alone, in the job's 32768-frame chunks.
void read_only(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> buffer(32768 * 2);
    for (auto _ : state) {
        sorn::tools::AudioReader reader(f.input);
        while (reader.read(buffer.data(), 32768) != 0) {}
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state);
}
BENCHMARK(read_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding and writing alone, and the commit (flush to the disk, rename over
// the file before, flush the folder). Args: 1 to commit; 1 to start the
// write-back after each chunk, as the job does, so that the flush at the
// commit finds little left.
void write_only(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string output = (f.dir / "written.wav").string();
    std::vector<float> buffer(32768 * 2);
    for (std::size_t i = 0; i < 32768; ++i) {
        buffer[2 * i] = f.left[i];
        buffer[2 * i + 1] = f.right[i];
    }
    for (auto _ : state) {
        sorn::tools::AudioWriter writer(
            output, sorn::tools::FileFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT}, 2, RATE);
        for (std::size_t at = 0; at < FRAMES; at += 32768) {
            writer.write(buffer.data(), std::min<std::size_t>(32768, FRAMES - at));
            if (state.range(1) != 0) {
                writer.write_behind();
            }
        }
        if (state.range(0) != 0) {
            writer.commit(true);
        }
    }
    report(state);
}
BENCHMARK(write_only)
    ->ArgNames({"commit", "behind"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The plug-in alone, in 512-frame host blocks, meters drained after each;
// the audio comes in 32768-frame chunks as the job reads it (the copy into
// the chunk, about a nanosecond a frame, is counted).
void plugin_only(benchmark::State& state) {
    Fixture& f = fixture();
    constexpr std::size_t CHUNK = 32768;
    std::vector<float> left(CHUNK), right(CHUNK);
    for (auto _ : state) {
        auto engine = sorn::render::make_engine();
        engine->activate(RATE, 2, 512, false);
        sorn::render::MeterTotals totals;
        for (std::size_t chunk = 0; chunk < FRAMES; chunk += CHUNK) {
            const std::size_t n = std::min(CHUNK, FRAMES - chunk);
            std::copy_n(f.left.data() + chunk, n, left.data());
            std::copy_n(f.right.data() + chunk, n, right.data());
            for (std::size_t at = 0; at < n; at += 512) {
                float* block[2] = {left.data() + at, right.data() + at};
                engine->process(block, std::min<std::size_t>(512, n - at));
                engine->drain_meters(totals);
            }
        }
        benchmark::DoNotOptimize(totals.frames);
    }
    report(state);
}
BENCHMARK(plugin_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// Dither and rounding to 16 bits alone, in the job's chunks.
void dither_only(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> interleaved(2 * 32768);
    std::vector<std::int32_t> words(2 * 32768);
    for (std::size_t i = 0; i < 32768; ++i) {
        interleaved[2 * i] = f.left[i];
        interleaved[2 * i + 1] = f.right[i];
    }
    const auto mode = static_cast<sorn::render::DitherMode>(state.range(0));
    for (auto _ : state) {
        sorn::render::Quantiser q(16, mode, sorn::render::DEFAULT_DITHER_SEED, 2);
        sorn::render::SampleStats encoded;
        for (std::size_t at = 0; at < FRAMES; at += 32768) {
            q.run(interleaved.data(), std::min<std::size_t>(32768, FRAMES - at), words.data(), 1.0f,
                  encoded);
        }
        benchmark::DoNotOptimize(words.data());
    }
    report(state);
}
BENCHMARK(dither_only)
    ->ArgName("mode")
    ->Arg(static_cast<int>(sorn::render::DitherMode::Tpdf))
    ->Arg(static_cast<int>(sorn::render::DitherMode::Shaped))
    ->Arg(static_cast<int>(sorn::render::DitherMode::None))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading with the conversion to 44.1 kHz alone (libsoxr, very high quality).
void resample_only(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> buffer(32768 * 2);
    for (auto _ : state) {
        sorn::render::ResampledSource source(std::make_unique<sorn::render::FileSource>(f.input),
                                             44100, f.input);
        while (source.read(buffer.data(), 32768) != 0) {}
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state);
}
BENCHMARK(resample_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// The true-peak meter alone, on one stream (16x: a 48-tap scan, 8192-tap reads).
void true_peak_only(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        sorn::tools::TruePeakMeter meter(2);
        for (std::size_t at = 0; at < FRAMES; at += 8192) {
            const float* block[2] = {f.left.data() + at, f.right.data() + at};
            meter.process(block, std::min<std::size_t>(8192, FRAMES - at));
        }
        meter.finish();
        benchmark::DoNotOptimize(meter.peak());
    }
    report(state);
}
BENCHMARK(true_peak_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stream's loudness measurement alone (input and output each take one),
// by the part measured: Full, and the search's.
void loudness_only(benchmark::State& state) {
    Fixture& f = fixture();
    const auto part = static_cast<sorn::render::LoudnessPart>(state.range(0));
    std::vector<float> interleaved(2 * 32768);
    for (auto _ : state) {
        sorn::render::LoudnessMeter meter(2, RATE, part);
        for (std::size_t at = 0; at < FRAMES; at += 32768) {
            const std::size_t n = std::min<std::size_t>(32768, FRAMES - at);
            for (std::size_t i = 0; i < n; ++i) {
                interleaved[2 * i] = f.left[at + i];
                interleaved[2 * i + 1] = f.right[at + i];
            }
            meter.add(interleaved.data(), n);
        }
        benchmark::DoNotOptimize(meter.result().integrated);
    }
    report(state);
}
BENCHMARK(loudness_only)
    ->ArgName("part")
    ->Arg(static_cast<int>(sorn::render::LoudnessPart::Full))
    ->Arg(static_cast<int>(sorn::render::LoudnessPart::Search))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What libebur128, the reference meter, costs by the modes asked of it (the
// tool's own meter replaces its I and LRA modes read every 100 ms), fed 4800-frame
// pieces. Args: the mode flags, and whether the 100 ms loudness is read
// after each piece (as the short-term and momentary maxima are found).
void library_mode(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<float> interleaved(2 * FRAMES);
    for (std::size_t i = 0; i < FRAMES; ++i) {
        interleaved[2 * i] = f.left[i];
        interleaved[2 * i + 1] = f.right[i];
    }
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(2, RATE, mode);
        for (std::size_t at = 0; at < FRAMES; at += 4800) {
            ebur128_add_frames_float(st, interleaved.data() + 2 * at, 4800);
            if (state.range(1) != 0) {
                double last = 0.0;
                ebur128_loudness_window(st, 100, &last);
            }
        }
        double value = 0.0;
        if ((mode & EBUR128_MODE_I) == EBUR128_MODE_I) {
            ebur128_loudness_global(st, &value);
        }
        if ((mode & EBUR128_MODE_LRA) == EBUR128_MODE_LRA) {
            ebur128_loudness_range(st, &value);
        }
        benchmark::DoNotOptimize(value);
        ebur128_destroy(&st);
    }
    report(state);
}
BENCHMARK(library_mode)
    ->ArgNames({"mode", "windows"})
    ->Args({EBUR128_MODE_M, 0})
    ->Args({EBUR128_MODE_I, 0})
    ->Args({EBUR128_MODE_LRA, 0})
    ->Args({EBUR128_MODE_LRA, 1})
    ->Args({EBUR128_MODE_I | EBUR128_MODE_LRA, 0})
    ->Args({EBUR128_MODE_I | EBUR128_MODE_LRA, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
