#include "job.h"

#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "render_pass.h"
#include "resampled_source.h"
#include "source.h"

namespace sorn::render {

namespace {

// Containers whose header only estimates the length: fewer frames than
// announced are no sign of damage there.
bool estimated_length(tools::FileFormat format) {
    return (format.code & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

// Read in chunks of whole host blocks, at least 32768 frames, so that file
// I/O stays cheap with small blocks.
std::size_t chunk_frames(std::size_t block) {
    return block * std::max<std::size_t>(1, 32768 / block);
}

std::string fixed2(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

// The opened input again, checked to be the same: a file changed between
// two renders of one job would give a file made of two inputs.
std::unique_ptr<Source> open_again(const Reopen& reopen, const Source& first,
                                   const std::string& name) {
    std::unique_ptr<Source> again = reopen();
    // Standard input's length is known only once it has been read.
    if (again->channels() != first.channels() || again->sample_rate() != first.sample_rate() ||
        (name != "-" && again->frames() != first.frames())) {
        throw tools::FileError("'" + name + "' changed while it was being rendered");
    }
    return again;
}

// What the reading of `in` to its end (`done` frames) tells: the length
// found, and every way the input fell short, each with `kept` said of it.
void judge_reading(const Source& in, std::int64_t done, const std::string& kept,
                   FileReport& report) {
    // Only the end of a stream tells how long it was.
    report.frames_expected = in.declared_frames();
    report.partial_frame_bytes = in.partial_frame_bytes();
    const std::string counts =
        std::to_string(done) + " of " + std::to_string(report.frames_expected) + " frames";
    report.decode_error = in.error();
    report.complete = report.decode_error.empty() && report.partial_frame_bytes == 0 &&
                      (done >= report.frames_expected || estimated_length(in.format()));
    if (const auto stale = in.stale_data_size()) {
        report.warn("'" + report.input + "': data size field says " + std::to_string(*stale) +
                        "; read " + std::to_string(done) + " frames to the end of the file",
                    false);
    }
    if (!report.decode_error.empty()) {
        report.warn("'" + report.input + "': the decoder stopped with an error (" +
                        report.decode_error + ") after " + counts + kept,
                    true);
    } else if (report.partial_frame_bytes > 0) {
        report.warn("'" + report.input + "' ended early: it stops in the middle of a frame (" +
                        std::to_string(done) + " whole frames read, then " +
                        std::to_string(report.partial_frame_bytes) +
                        (report.partial_frame_bytes == 1 ? " byte" : " bytes") + " of the next)" +
                        kept,
                    true);
    } else if (done < report.frames_expected && !estimated_length(in.format())) {
        report.warn("'" + report.input + "' ended early: " + counts +
                        " read (the file is shorter than its header says)" + kept,
                    true);
    }
    if (report.nonfinite_input > 0) {
        const std::string count = std::to_string(report.nonfinite_input);
        report.warn(report.no_finite_input()
                        ? "'" + report.input + "' holds no finite samples (" + count +
                              " NaN or infinite): it has no peak or reduction to report"
                        : "'" + report.input + "' holds " + count +
                              " non-finite samples (NaN or infinite): its peaks and reductions "
                              "are those of the finite ones",
                    false);
    }
}

// --measure: the input read to its end through its meters alone.
void measure_input(const Job& job, Source& in, RenderEngine& engine, JobProgress& progress,
                   const std::atomic<bool>& stop, FileReport& report) {
    PassPlan plan;
    plan.block = job.block;
    plan.chunk = chunk_frames(job.block);
    plan.statistics = true;
    plan.process = false;
    plan.loudness = LoudnessPlan::Full;
    MeterTotals unused;
    // The engine is never run.
    const PassResult r = render_pass(in, engine, unused, plan, [&](std::int64_t done) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("'" + report.input + "': interrupted");
        }
        if (report.frames > 0) {
            progress.fraction.store(
                std::min(1.0, static_cast<double>(done) / static_cast<double>(report.frames)),
                std::memory_order_relaxed);
        }
    });
    report.frames = r.frames;
    report.input_loudness = r.input_loudness;
    report.input_peak = static_cast<double>(r.input.peak);
    report.nonfinite_input = r.input.nonfinite;
    judge_reading(in, r.frames, "; the figures are those of what could be read", report);
}

void run(const Job& job, RenderEngine& engine, JobProgress& progress, const std::atomic<bool>& stop,
         FileReport& report, std::chrono::steady_clock::time_point& start) {
    std::unique_ptr<Source> source;
    if (job.input.empty()) {
        source = std::make_unique<DemoSource>();
        // The speed is Sorn's on the clip, not the time it takes to compose.
        start = std::chrono::steady_clock::now();
    } else {
        source = std::make_unique<FileSource>(job.input);
    }
    const int channels = source->channels();
    if (channels < 1 || channels > 2) {
        throw tools::FileError("'" + job.input + "' has " + std::to_string(channels) +
                               " channels; Sorn takes mono or stereo");
    }
    if (source->sample_rate() <= 0) {
        throw tools::FileError("'" + job.input + "' has no usable sample rate");
    }
    const DeliveryGoal goal{job.target_lufs, job.true_peak_max};
    // The search reads the input again for every render, each time through
    // the same conversion; its reopener is made before the conversion, so
    // that a spool of standard input keeps the input itself.
    Reopen reopen;
    if (job.rate && *job.rate != source->sample_rate()) {
        report.input_rate = source->sample_rate();
        if (goal.any()) {
            reopen = [raw = reopener(job.input, *source), rate = *job.rate, name = report.input] {
                return std::make_unique<ResampledSource>(raw(), rate, name);
            };
        }
        source = std::make_unique<ResampledSource>(std::move(source), *job.rate, report.input);
    }
    Source* source_view = source.get();
    report.frames = source->frames();
    report.frames_expected = source->declared_frames();
    report.sample_rate = source->sample_rate();
    report.channels = channels;
    if (job.measure_only) {
        measure_input(job, *source, engine, progress, stop, report);
        return;
    }

    const tools::FileFormat format = tools::output_format(source->format(), job.format);
    report.container = format.container_name();
    report.encoding = format.encoding_name();
    if (job.to_standard_output) {
        if (!tools::streamable(format)) {
            report.refused = true;
            throw tools::FileError("standard output (-o -) cannot take " + report.container + " (" +
                                   report.encoding +
                                   "): its header must give the length; write a file with -o FILE");
        }
    } else {
        const std::string extension = std::filesystem::path(job.output).extension().string();
        if (tools::extension_conflicts(format, extension)) {
            throw tools::FileError("'" + job.output +
                                   "' names another container than the input's (" +
                                   report.container + "): the output keeps the input's container");
        }
        if (!job.force && std::filesystem::exists(job.output)) {
            throw tools::FileError("'" + job.output +
                                   "' already exists (use --force to overwrite it)");
        }
    }

    std::optional<Quantiser> quantiser;
    if (const std::optional<int> bits = reduced_word_bits(format)) {
        const DitherMode mode = job.dither.value_or(DitherMode::Tpdf);
        if (mode == DitherMode::Shaped && *bits != 16) {
            report.refused = true;
            throw tools::FileError("'" + job.output + "' is " + report.encoding +
                                   ": --dither shaped is for 16-bit output (use tpdf)");
        }
        quantiser.emplace(*bits, mode, job.dither_seed, static_cast<std::size_t>(channels));
    }
    double searched = 0.0;  // of the progress, taken by the search
    std::unique_ptr<Source> again;
    if (goal.any()) {
        // Every render reads the input afresh: memory does not grow with it.
        SearchInput search;
        search.settings = &engine;
        search.reopen = reopen ? reopen : reopener(job.input, *source);
        search.block = job.block;
        search.from_activation = job.from_activation;
        search.name = report.input;
        report.target = find_setting(goal, search, progress.fraction, stop);
        searched = progress.fraction.load(std::memory_order_relaxed);
        if (!report.target->refusal.empty()) {
            throw tools::FileError(report.target->refusal);
        }
        apply_setting(*report.target, engine);
        again = open_again(search.reopen, *source, report.input);
        source_view = again.get();
    }
    Source& in = *source_view;

    const std::unique_ptr<tools::AudioWriter> writer =
        job.to_standard_output
            ? std::make_unique<tools::AudioWriter>(STDOUT_FILENO, "standard output", format,
                                                   channels, report.sample_rate)
            : std::make_unique<tools::AudioWriter>(
                  job.write_path.empty() ? job.output : job.write_path, format, channels,
                  report.sample_rate);
    const auto ch = static_cast<std::size_t>(channels);
    report.ceiling = engine.output_ceiling();
    report.pre_roll = engine.activate(static_cast<double>(report.sample_rate), ch, job.block,
                                      job.from_activation);

    PassPlan plan;
    plan.block = job.block;
    plan.chunk = chunk_frames(job.block);
    plan.statistics = true;
    // The tolerance as a float, the samples' own precision.
    plan.over_limit = static_cast<float>(report.ceiling * OVER_TOLERANCE);
    plan.gains = engine.pass_gains();
    plan.loudness = job.measure_loudness ? LoudnessPlan::Full : LoudnessPlan::None;
    plan.writer = writer.get();
    plan.quantiser = quantiser ? &*quantiser : nullptr;
    const PassResult r = render_pass(in, engine, report.meters, plan, [&](std::int64_t done) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("'" + report.input + "': interrupted");
        }
        if (report.frames > 0) {
            const double part =
                std::min(1.0, static_cast<double>(done) / static_cast<double>(report.frames));
            progress.fraction.store(searched + (1.0 - searched) * part, std::memory_order_relaxed);
        }
    });
    const std::int64_t done = r.frames;
    report.frames = done;
    report.input_loudness = r.input_loudness;
    report.output_loudness = r.output_loudness;
    if (report.target) {
        // What the written file holds, checked before it is committed.
        TargetResult& t = *report.target;
        t.reached = report.output_loudness.integrated;
        t.true_peak_db = report.output_loudness.true_peak > 0.0
                             ? 20.0 * std::log10(report.output_loudness.true_peak)
                             : -HUGE_VAL;
        if (job.measure_loudness) {
            if (t.lufs && !(std::fabs(t.reached - *t.lufs) <= TARGET_TOLERANCE_LU)) {
                throw tools::FileError("'" + report.input + "': the render measured " +
                                       fixed2(t.reached) + " LUFS where the search found " +
                                       fixed2(*t.lufs) + " (nothing written)");
            }
            // A thousandth of a dB: the written samples' rounding.
            if (t.true_peak_max && t.true_peak_db > *t.true_peak_max + 0.001) {
                throw tools::FileError("'" + report.input + "': the render's true peak is " +
                                       fixed2(t.true_peak_db) + " dBTP, over the " +
                                       fixed2(*t.true_peak_max) + " asked for (nothing written)");
            }
        }
    }
    report.input_peak = static_cast<double>(r.input.peak);
    report.output_peak = static_cast<double>(r.output.peak);
    report.samples_over_ceiling = r.output.over;
    if (quantiser) {
        report.encoded = FileReport::Encoded{quantiser->mode(), quantiser->bits(),
                                             static_cast<double>(r.encoded.peak), r.encoded.over};
    }
    report.samples_limited = r.limited;
    report.nonfinite_input = r.input.nonfinite;
    report.nonfinite_output = r.output.nonfinite;
    // A stop asked for while the last chunk was made: the render is not
    // committed, as for one asked for earlier.
    if (stop.load(std::memory_order_relaxed)) {
        throw tools::FileError("'" + report.input + "': interrupted");
    }
    if (const std::size_t others = writer->commit(job.force); others > 0) {
        report.notes.push_back("'" + job.output + "' had " + std::to_string(others) +
                               " other hard link" + (others == 1 ? "" : "s") + "; " +
                               (others == 1 ? "it keeps" : "they keep") + " the old content");
    }
    progress.fraction.store(1.0, std::memory_order_relaxed);

    // What was written stays: it holds everything that could be read.
    judge_reading(in, done, "; '" + job.output + "' holds what could be read", report);
    if (report.nonfinite_output > 0) {
        report.warn("'" + job.output + "' holds " + std::to_string(report.nonfinite_output) +
                        " non-finite samples (NaN or infinite; the input had " +
                        std::to_string(report.nonfinite_input) + ")",
                    true);
    }
}

// A failure's message as the user reads it among a batch's: naming the file
// it befell (a meter's or a thread's failure names none by itself).
std::string naming_the_file(const std::string& what, const Job& job, const std::string& name) {
    const bool named =
        what.find("'" + name + "'") != std::string::npos ||
        (!job.output.empty() && what.find("'" + job.output + "'") != std::string::npos) ||
        what.find("standard input") != std::string::npos ||
        what.find("standard output") != std::string::npos;
    return named ? what : (name == "-" ? "standard input: " : "'" + name + "': ") + what;
}

}  // namespace

// On a machine already busy the second filtering of each stream would only
// slow the rest.
std::size_t idle_cores() {
    const auto machine = static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
    double load = 0.0;
    if (::getloadavg(&load, 1) != 1) {
        load = 0.0;
    }
    return static_cast<std::size_t>(std::max(1.0, machine - load));
}

FileReport run_job(const Job& job, RenderEngine& engine, JobProgress& progress,
                   const std::atomic<bool>& stop) {
    FileReport report;
    report.input = job.input.empty() ? "(built-in demo)" : job.input;
    report.output = job.output;
    report.measured_only = job.measure_only;
    auto start = std::chrono::steady_clock::now();
    try {
        run(job, engine, progress, stop, report, start);
    } catch (const std::bad_alloc&) {
        report.error =
            naming_the_file("out of memory (fewer jobs at once, -j, may fit)", job, report.input);
    } catch (const std::system_error& e) {
        // A thread refused: its stack is memory too.
        const bool resources = e.code() == std::errc::resource_unavailable_try_again;
        report.error = naming_the_file(resources ? "cannot start a thread (" + e.code().message() +
                                                       "; fewer jobs at once, -j, may fit)"
                                                 : std::string(e.what()),
                                       job, report.input);
    } catch (const std::exception& e) {
        report.error = naming_the_file(e.what(), job, report.input);
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.fraction.store(1.0, std::memory_order_relaxed);
    return report;
}

}  // namespace sorn::render
