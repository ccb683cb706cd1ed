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
#include <optional>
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

// Whether the job has the cores to measure each stream's loudness on two
// threads: it then keeps about six busy (four loudness meters, the plug-in,
// and the reader, writer and true-peak meters between them).
bool spare_cores(const Job& job) {
    return (job.cores != 0 ? job.cores : idle_cores()) >= 6;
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

std::string lufs_text(double lufs) {
    return std::isfinite(lufs) ? fixed2(lufs) : std::string("-inf");
}

// The integrated loudness of the output with "Drive" at `drive_db` and every
// other setting as `settings` has it, rendered in memory on a fresh instance.
double render_loudness(const RenderEngine& settings, double drive_db, MemorySource& audio,
                       const Job& job, const std::atomic<bool>& stop) {
    const std::unique_ptr<RenderEngine> engine = settings.clone();
    engine->set_drive_db(drive_db);
    const auto ch = static_cast<std::size_t>(audio.channels());
    engine->activate(static_cast<double>(audio.sample_rate()), ch, job.block, job.from_activation);
    PassPlan plan;
    plan.block = job.block;
    plan.chunk = chunk_frames(job.block);
    plan.loudness = LoudnessPlan::Search;
    MeterTotals unused;
    audio.rewind();
    const PassResult r = render_pass(audio, *engine, unused, plan, [&](std::int64_t) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("interrupted");
        }
    });
    return r.output_loudness.integrated;
}

// A bounded search for the drive, in dB, that gives `target` LUFS (the
// loudness rises with the drive). From the drive as set, one step as if the
// loudness followed the drive dB for dB, a little beyond; if that does not
// bracket the target, the end of the drive's range in that direction, and
// if that does not either, the target is out of reach. Inside the bracket,
// false position with the Illinois rule (an end kept twice has its residual
// halved), a bisection where an end's loudness is minus infinity. Stops
// within 0.01 LU, when the bracket is too narrow to split, or after the
// renders allowed (the written one kept back). The nearest point tried
// comes back, reached or not.
TargetResult find_drive(double target, const RenderEngine& settings, MemorySource& audio,
                        const Job& job, JobProgress& progress, const std::atomic<bool>& stop) {
    constexpr double AIM_LU = 0.01;
    // Points closer than this are not told apart: the loudness moves by at
    // most about 1 LU per dB of drive.
    constexpr double STEP_DB = 0.01;
    struct Point {
        double drive;
        double residual;  // loudness - target
    };
    TargetResult result;
    result.lufs = target;
    const DriveRange range = settings.drive_range();
    const std::unique_ptr<RenderEngine> snapper = settings.clone();
    std::vector<Point> tried;
    std::optional<Point> best;
    const int budget = MAX_TARGET_RENDERS - 1;

    // The drive as the parameter takes it, rendered unless it was already;
    // nullopt when out of renders.
    const auto evaluate = [&](double drive) -> std::optional<Point> {
        snapper->set_drive_db(std::clamp(drive, range.min_db, range.max_db));
        const double d = snapper->drive_db();
        for (const Point& p : tried) {
            if (p.drive == d) {
                return p;
            }
        }
        if (result.renders >= budget) {
            return std::nullopt;
        }
        const Point p{d, render_loudness(settings, d, audio, job, stop) - target};
        ++result.renders;
        progress.fraction.store(static_cast<double>(result.renders) / MAX_TARGET_RENDERS,
                                std::memory_order_relaxed);
        tried.push_back(p);
        if (!best || std::fabs(p.residual) < std::fabs(best->residual)) {
            best = p;
        }
        return p;
    };
    const auto done = [&] { return std::fabs(best->residual) <= AIM_LU; };

    Point lo = *evaluate(settings.drive_db());
    Point hi = lo;
    // Bracketing: lo below the target, hi above it.
    for (int stage = 0; stage < 2 && !done() && (lo.residual < 0) == (hi.residual < 0); ++stage) {
        const Point& from = lo.residual < 0 ? lo : hi;
        double next = from.residual < 0 ? range.max_db : range.min_db;
        if (stage == 0 && std::isfinite(from.residual)) {
            next = from.drive - 1.5 * from.residual;
        }
        const auto p = evaluate(next);
        if (!p || p->drive == from.drive) {
            break;  // at the end of the range already
        }
        (p->residual < 0 ? lo : hi) = *p;
    }
    if (lo.residual < 0 && hi.residual >= 0) {
        double lo_weight = lo.residual;  // residuals as the Illinois rule scales them
        double hi_weight = hi.residual;
        int kept = 0;  // > 0: lo kept that many times in a row, < 0: hi
        while (!done() && hi.drive - lo.drive > 2.0 * STEP_DB) {
            double next = std::isfinite(lo_weight) ? lo.drive + lo_weight * (hi.drive - lo.drive) /
                                                                    (lo_weight - hi_weight)
                                                   : 0.5 * (lo.drive + hi.drive);
            // Strictly inside the bracket.
            next = std::clamp(next, lo.drive + STEP_DB, hi.drive - STEP_DB);
            const auto p = evaluate(next);
            if (!p || p->drive <= lo.drive || p->drive >= hi.drive) {
                break;
            }
            if (p->residual < 0) {
                lo = *p;
                lo_weight = p->residual;
                kept = kept < 0 ? kept - 1 : -1;
                if (kept <= -2) {
                    hi_weight *= 0.5;
                }
            } else {
                hi = *p;
                hi_weight = p->residual;
                kept = kept > 0 ? kept + 1 : 1;
                if (kept >= 2) {
                    lo_weight *= 0.5;
                }
            }
        }
    }
    result.drive_db = best->drive;
    result.reached = best->residual + target;
    ++result.renders;  // the render that is written
    return result;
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
    if (job.rate && *job.rate != source->sample_rate()) {
        report.input_rate = source->sample_rate();
        source = std::make_unique<ResampledSource>(std::move(source), *job.rate, report.input);
    }
    Source* source_view = source.get();
    report.frames = source->frames();
    report.frames_expected = source->declared_frames();
    report.sample_rate = source->sample_rate();
    report.channels = channels;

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
    std::unique_ptr<MemorySource> memory;
    double searched = 0.0;  // of the progress, taken by the search
    if (job.target_lufs) {
        memory = std::make_unique<MemorySource>(*source);
        report.frames = memory->frames();
        report.target = find_drive(*job.target_lufs, engine, *memory, job, progress, stop);
        searched = progress.fraction.load(std::memory_order_relaxed);
        const TargetResult& t = *report.target;
        if (std::fabs(t.reached - t.lufs) > TARGET_TOLERANCE_LU) {
            const DriveRange range = engine.drive_range();
            const bool at_end = t.drive_db <= range.min_db || t.drive_db >= range.max_db;
            const std::string why = at_end ? " LUFS cannot be reached with \"Drive\" from " +
                                                 fixed2(range.min_db) + " to " +
                                                 fixed2(range.max_db) + " dB"
                                           : " LUFS was not reached within " +
                                                 std::to_string(MAX_TARGET_RENDERS) + " renders";
            throw tools::FileError("'" + report.input + "': " + lufs_text(t.lufs) + why +
                                   "; the nearest is " + lufs_text(t.reached) + " LUFS, at " +
                                   fixed2(t.drive_db) + " dB (nothing written)");
        }
        engine.set_drive_db(t.drive_db);
        memory->rewind();
        source_view = memory.get();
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
    plan.loudness = !job.measure_loudness ? LoudnessPlan::None
                    : spare_cores(job)    ? LoudnessPlan::Split
                                          : LoudnessPlan::Full;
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
        report.target->reached = report.output_loudness.integrated;  // what the written file holds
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
    if (const std::size_t others = writer->commit(job.force); others > 0) {
        report.notes.push_back("'" + job.output + "' had " + std::to_string(others) +
                               " other hard link" + (others == 1 ? "" : "s") + "; " +
                               (others == 1 ? "it keeps" : "they keep") + " the old content");
    }
    progress.fraction.store(1.0, std::memory_order_relaxed);

    // What was written stays: it holds everything that could be read.
    const std::string kept = "; '" + job.output + "' holds what could be read";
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
    if (report.nonfinite_output > 0) {
        report.warn("'" + job.output + "' holds " + std::to_string(report.nonfinite_output) +
                        " non-finite samples (NaN or infinite; the input had " +
                        std::to_string(report.nonfinite_input) + ")",
                    true);
    }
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
    auto start = std::chrono::steady_clock::now();
    try {
        run(job, engine, progress, stop, report, start);
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.fraction.store(1.0, std::memory_order_relaxed);
    return report;
}

}  // namespace sorn::render
