#pragma once
// One file through the plug-in: read, process block by block as a host would,
// measure, write through a temporary file. Runs on a worker thread; each job
// has an engine of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dither.h"
#include "engine.h"
#include "loudness.h"
#include "sorn/tools/audio_file.h"
#include "target_search.h"

namespace sorn::render {

struct Job {
    std::string input;       // path, "-" for standard input, or empty for the built-in demo
    std::string output;      // as the user names it
    std::string write_path;  // the regular file actually written (through symbolic links)
    bool to_standard_output = false;  // output "-": a stream to standard output
    std::optional<tools::SampleFormat> format;
    bool force = false;
    std::size_t block = 512;
    // Process from the instant of activation, drive fade-in included,
    // instead of as a running host would.
    bool from_activation = false;
    // Find the "Drive" and "Output" that bring the output to this integrated
    // loudness, or its true peak under this ceiling (dBTP), or both.
    std::optional<double> target_lufs;
    std::optional<double> true_peak_max;
    // Read and measure the input alone: no plug-in, nothing written.
    bool measure_only = false;
    // Off only for the benchmark, to see what the rest of the job costs:
    // the report then holds no loudness and no true peak.
    bool measure_loudness = true;
    // Dither before an integer output of 16 or 24 bits: by default TPDF
    // (the render is float, so such an output is always a shorter word).
    std::optional<DitherMode> dither;
    std::uint64_t dither_seed = DEFAULT_DITHER_SEED;
    // Resample the input to this rate (Hz) before Sorn runs.
    std::optional<int> rate;
    // Cores the job may keep busy; 0: as many as the machine has idle. (A
    // job's meters are each one thread and cheaper than the plug-in, so it
    // never asks for more than its stages.)
    std::size_t cores = 0;
};

// The machine's cores that the load average leaves idle (at least 1).
std::size_t idle_cores();

struct FileReport {
    std::string input;  // as given, or "(built-in demo)"
    std::string output;
    bool measured_only = false;  // --measure: the input's half of the report alone
    std::string error;           // empty when the file was written
    bool refused = false;        // the error is a usage error (exit status 2), found before writing
    // What the user must know about a written file, in the order found.
    // Some mean the file is not what was asked for (an incomplete decode,
    // non-finite output): those set `flawed`, and the exit status is 1.
    // Others leave it whole (a header mended, non-finite input).
    std::vector<std::string> warnings;
    bool flawed = false;
    // What the user should know beyond that (hard links left with the old content).
    std::vector<std::string> notes;
    std::int64_t frames = 0;              // read and written
    std::int64_t frames_expected = 0;     // as the input's header promises; 0 when unknown
    std::size_t partial_frame_bytes = 0;  // of a frame cut off at the end of the input
    std::string decode_error;             // what the decoder reported, if anything
    bool complete = true;                 // every frame read, without a decoder error
    int sample_rate = 0;
    int channels = 0;
    std::string container;  // of the output
    std::string encoding;
    // Linear sample peaks; the ceiling as it leaves the plug-in.
    double input_peak = 0.0;
    double output_peak = 0.0;
    double ceiling = 0.0;
    // Loudness of the input and of the output, true peaks included.
    Loudness input_loudness;
    Loudness output_loudness;
    // Output samples that differ from the input times the settled drive and
    // output gains: the ones the limiter changed.
    std::uint64_t samples_limited = 0;
    std::size_t pre_roll = 0;  // frames of silence run before the first sample
    std::optional<TargetResult> target;
    // The input's own rate when --rate converted it (sample_rate is then the
    // delivered one).
    std::optional<int> input_rate;
    // How an integer output was dithered, and the peak and overs of the
    // samples as encoded (beside those of the float render above).
    struct Encoded {
        DitherMode dither = DitherMode::Tpdf;
        int bits = 0;
        double peak = 0.0;
        std::uint64_t over = 0;
    };
    std::optional<Encoded> encoded;
    std::uint64_t samples_over_ceiling = 0;
    std::uint64_t nonfinite_input = 0;  // NaN and infinite samples
    std::uint64_t nonfinite_output = 0;
    MeterTotals meters;
    double seconds = 0.0;  // wall time of the job
    [[nodiscard]] bool written() const { return error.empty(); }
    [[nodiscard]] bool ok() const { return error.empty() && !flawed; }
    void warn(std::string text, bool flaws) {
        warnings.push_back(std::move(text));
        flawed = flawed || flaws;
    }
    // Samples there were, but none finite: no peak or reduction to give.
    [[nodiscard]] bool no_finite_input() const {
        return frames > 0 && nonfinite_input >= static_cast<std::uint64_t>(frames) *
                                                    static_cast<std::uint64_t>(channels);
    }
    [[nodiscard]] bool no_finite_output() const {
        return frames > 0 && nonfinite_output >= static_cast<std::uint64_t>(frames) *
                                                     static_cast<std::uint64_t>(channels);
    }
    [[nodiscard]] double duration() const {
        return sample_rate > 0 ? static_cast<double>(frames) / sample_rate : 0.0;
    }
    [[nodiscard]] double realtime_factor() const {
        return seconds > 0.0 ? duration() / seconds : 0.0;
    }
};

// Fraction of the job done, written by the worker, read for the progress bar.
struct JobProgress {
    std::atomic<double> fraction{0.0};
};

// Never throws: a failure comes back as the report's error. `stop` is
// honoured between chunks; the output is then not written.
FileReport run_job(const Job& job, RenderEngine& engine, JobProgress& progress,
                   const std::atomic<bool>& stop);

// Samples above the ceiling by more than this ratio (0.001 dB) count as overs;
// below it the difference is only the rounding to 32-bit floats.
inline constexpr double OVER_TOLERANCE = 1.000115136;

}  // namespace sorn::render
