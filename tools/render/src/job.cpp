#include "job.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "loudness_thread.h"
#include "sorn/tools/demo_signal.h"

namespace sorn::render {

namespace {

// Where the samples come from: a file, or the demo clip made in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual std::int64_t frames() const = 0;
    virtual std::int64_t declared_frames() const { return frames(); }
    virtual int channels() const = 0;
    virtual int sample_rate() const = 0;
    virtual tools::FileFormat format() const = 0;
    virtual std::size_t read(float* interleaved, std::size_t frames) = 0;
    // What the decoder reported when the reading ended early; empty if nothing.
    virtual std::string error() const { return std::string(); }
};

class FileSource final : public Source {
public:
    explicit FileSource(const std::string& path) : reader_(path) {}
    std::int64_t frames() const override { return reader_.frames(); }
    std::int64_t declared_frames() const override { return reader_.declared_frames(); }
    int channels() const override { return reader_.channels(); }
    int sample_rate() const override { return reader_.sample_rate(); }
    tools::FileFormat format() const override { return reader_.format(); }
    std::size_t read(float* interleaved, std::size_t frames) override {
        return reader_.read(interleaved, frames);
    }
    std::string error() const override { return reader_.error(); }

private:
    tools::AudioReader reader_;
};

class DemoSource final : public Source {
public:
    DemoSource() : clip_(tools::make_demo_clip()) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(clip_.left.size()); }
    int channels() const override { return 2; }
    int sample_rate() const override { return static_cast<int>(clip_.sample_rate); }
    // As if it came from a 32-bit float WAV file.
    tools::FileFormat format() const override {
        return tools::FileFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT};
    }
    std::size_t read(float* interleaved, std::size_t frames) override {
        const std::size_t n = std::min(frames, clip_.left.size() - position_);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = clip_.left[position_ + i];
            interleaved[2 * i + 1] = clip_.right[position_ + i];
        }
        position_ += n;
        return n;
    }

private:
    tools::DemoClip clip_;
    std::size_t position_ = 0;
};

// A whole input held in memory, for the loudness search's many renders. It
// answers for the file it was read from: its length, header and decoder error.
class MemorySource final : public Source {
public:
    explicit MemorySource(Source& from)
        : channels_(from.channels()),
          rate_(from.sample_rate()),
          format_(from.format()),
          declared_(from.declared_frames()) {
        const auto ch = static_cast<std::size_t>(channels_);
        std::size_t chunk = 65536;
        for (;;) {
            const std::size_t at = samples_.size();
            samples_.resize(at + chunk * ch);
            const std::size_t n = from.read(samples_.data() + at, chunk);
            samples_.resize(at + n * ch);
            if (n == 0) {
                break;
            }
        }
        error_ = from.error();
    }
    std::int64_t frames() const override {
        return static_cast<std::int64_t>(samples_.size() / channels());
    }
    std::int64_t declared_frames() const override { return declared_; }
    int channels() const override { return channels_; }
    int sample_rate() const override { return rate_; }
    tools::FileFormat format() const override { return format_; }
    std::size_t read(float* interleaved, std::size_t frames) override {
        const auto ch = static_cast<std::size_t>(channels_);
        const std::size_t n = std::min(frames, samples_.size() / ch - position_);
        std::copy_n(samples_.data() + position_ * ch, n * ch, interleaved);
        position_ += n;
        return n;
    }
    std::string error() const override { return error_; }
    void rewind() { position_ = 0; }
    [[nodiscard]] const std::vector<float>& samples() const { return samples_; }

private:
    int channels_;
    int rate_;
    tools::FileFormat format_;
    std::int64_t declared_;
    std::vector<float> samples_;
    std::string error_;
    std::size_t position_ = 0;
};

typedef float Quad __attribute__((vector_size(16)));
typedef std::int32_t Mask __attribute__((vector_size(16)));

Quad load_quad(const float* p) {
    Quad q;
    __builtin_memcpy(&q, p, sizeof q);
    return q;
}

// Largest |x| folded into `peak`, how many |x| exceed `limit`, and how many
// are NaN or infinite: four samples at a time (the compiler will not
// vectorise a float max reduction on its own without fast-math). A NaN
// sample neither raises the peak nor counts as over, as its comparisons are
// false; it counts as non-finite.
struct PlaneStats {
    float peak = 0.0f;
    std::uint64_t over = 0;
    std::uint64_t nonfinite = 0;
};

void measure(const float* x, std::size_t n, float limit, PlaneStats& stats) {
    const Mask sign = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Quad peak = {stats.peak, stats.peak, stats.peak, stats.peak};
    const Quad lim = {limit, limit, limit, limit};
    // |x| as an integer lies above the largest finite float's bits exactly
    // for infinities and NaNs: one integer comparison finds both.
    const Mask largest = {0x7f7fffff, 0x7f7fffff, 0x7f7fffff, 0x7f7fffff};
    Mask over = {0, 0, 0, 0};
    Mask bad = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Mask bits = (Mask)load_quad(x + i) & sign;
        const Quad a = (Quad)bits;
        peak = a > peak ? a : peak;
        over -= (a > lim);  // true is -1 in every lane
        bad -= (bits > largest);
    }
    float m = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    std::uint64_t count = static_cast<std::uint64_t>(over[0]) +
                          static_cast<std::uint64_t>(over[1]) +
                          static_cast<std::uint64_t>(over[2]) + static_cast<std::uint64_t>(over[3]);
    std::uint64_t nonfinite =
        static_cast<std::uint64_t>(bad[0]) + static_cast<std::uint64_t>(bad[1]) +
        static_cast<std::uint64_t>(bad[2]) + static_cast<std::uint64_t>(bad[3]);
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
        count += a > limit ? 1 : 0;
        nonfinite += std::isfinite(a) ? 0 : 1;
    }
    stats.peak = m;
    stats.over += count;
    stats.nonfinite += nonfinite;
}

// Containers whose header only estimates the length: fewer frames than
// announced are no sign of damage there.
bool estimated_length(tools::FileFormat format) {
    return (format.code & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

std::size_t chunk_frames(std::size_t block) {
    return block * std::max<std::size_t>(1, 32768 / block);
}

// One channel's output samples that are not the input times the gains of a
// settled processor whose chain left them alone. `in` is interleaved with
// `stride` channels.
std::uint64_t count_limited(const float* in, std::size_t stride, const float* out, std::size_t n,
                            const PassGains& pass) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto passed =
            static_cast<float>(pass.output * (pass.drive * static_cast<double>(in[i * stride])));
        count += out[i] != passed ? 1 : 0;
    }
    return count;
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
double render_loudness(const RenderEngine& settings, double drive_db, const MemorySource& audio,
                       const Job& job, const std::atomic<bool>& stop) {
    const std::unique_ptr<RenderEngine> engine = settings.clone();
    engine->set_drive_db(drive_db);
    const auto ch = static_cast<std::size_t>(audio.channels());
    engine->activate(static_cast<double>(audio.sample_rate()), ch, job.block, job.from_activation);
    const std::size_t chunk = chunk_frames(job.block);
    LoudnessThread meter(ch, audio.sample_rate(), chunk, true);
    std::vector<float> interleaved(chunk * ch);
    std::vector<std::vector<float>> planes(ch, std::vector<float>(chunk));
    MeterTotals unused;
    const std::vector<float>& samples = audio.samples();
    const std::size_t total = samples.size() / ch;
    for (std::size_t from = 0; from < total; from += chunk) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("interrupted");
        }
        const std::size_t n = std::min(chunk, total - from);
        for (std::size_t c = 0; c < ch; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                planes[c][i] = samples[(from + i) * ch + c];
            }
        }
        for (std::size_t at = 0; at < n; at += job.block) {
            float* block[2] = {planes[0].data() + at, ch > 1 ? planes[1].data() + at : nullptr};
            engine->process(block, std::min(job.block, n - at));
            engine->drain_meters(unused);
        }
        for (std::size_t c = 0; c < ch; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                interleaved[i * ch + c] = planes[c][i];
            }
        }
        meter.add(interleaved.data(), n);
    }
    return meter.result().integrated;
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
TargetResult find_drive(double target, const RenderEngine& settings, const MemorySource& audio,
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
    Source* source_view = source.get();
    report.frames = source->frames();
    report.frames_expected = source->declared_frames();
    report.sample_rate = source->sample_rate();
    report.channels = channels;

    const tools::FileFormat format = tools::output_format(source->format(), job.format);
    report.container = format.container_name();
    report.encoding = format.encoding_name();
    const std::string extension = std::filesystem::path(job.output).extension().string();
    if (tools::extension_conflicts(format, extension)) {
        throw tools::FileError("'" + job.output + "' names another container than the input's (" +
                               report.container + "): the output keeps the input's container");
    }
    if (!job.force && std::filesystem::exists(job.output)) {
        throw tools::FileError("'" + job.output + "' already exists (use --force to overwrite it)");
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

    tools::AudioWriter writer(job.write_path.empty() ? job.output : job.write_path, format,
                              channels, report.sample_rate);
    const auto ch = static_cast<std::size_t>(channels);
    report.ceiling = engine.output_ceiling();
    report.pre_roll = engine.activate(static_cast<double>(report.sample_rate), ch, job.block,
                                      job.from_activation);
    const PassGains pass = engine.pass_gains();

    // Read in chunks of whole host blocks, at least 32768 frames, so that file
    // I/O stays cheap with small blocks.
    const std::size_t chunk = chunk_frames(job.block);
    std::vector<float> interleaved(chunk * ch);
    std::vector<std::vector<float>> planes(ch, std::vector<float>(chunk));
    std::optional<LoudnessThread> input_loudness;
    std::optional<LoudnessThread> output_loudness;
    if (job.measure_loudness) {
        input_loudness.emplace(ch, report.sample_rate, chunk);
        output_loudness.emplace(ch, report.sample_rate, chunk);
    }
    // The tolerance as a float, the samples' own precision.
    const auto over = static_cast<float>(report.ceiling * OVER_TOLERANCE);
    PlaneStats input;
    PlaneStats output;
    std::int64_t done = 0;

    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("'" + report.input + "': interrupted");
        }
        const std::size_t n = in.read(interleaved.data(), chunk);
        if (n == 0) {
            break;
        }
        if (input_loudness) {
            input_loudness->add(interleaved.data(), n);
        }
        for (std::size_t c = 0; c < ch; ++c) {
            float* plane = planes[c].data();
            for (std::size_t i = 0; i < n; ++i) {
                plane[i] = interleaved[i * ch + c];
            }
            measure(plane, n, over, input);
        }
        for (std::size_t at = 0; at < n; at += job.block) {
            const std::size_t m = std::min(job.block, n - at);
            float* block[2] = {planes[0].data() + at, ch > 1 ? planes[1].data() + at : nullptr};
            engine.process(block, m);
            engine.drain_meters(report.meters);
        }
        for (std::size_t c = 0; c < ch; ++c) {
            const float* plane = planes[c].data();
            measure(plane, n, over, output);
            report.samples_limited += count_limited(interleaved.data() + c, ch, plane, n, pass);
            for (std::size_t i = 0; i < n; ++i) {
                interleaved[i * ch + c] = plane[i];
            }
        }
        if (output_loudness) {
            output_loudness->add(interleaved.data(), n);
        }
        writer.write(interleaved.data(), n);
        done += static_cast<std::int64_t>(n);
        if (report.frames > 0) {
            const double part =
                std::min(1.0, static_cast<double>(done) / static_cast<double>(report.frames));
            progress.fraction.store(searched + (1.0 - searched) * part, std::memory_order_relaxed);
        }
    }
    report.frames = done;
    if (input_loudness) {
        report.input_loudness = input_loudness->result();
        report.output_loudness = output_loudness->result();
    }
    if (report.target) {
        report.target->reached = report.output_loudness.integrated;  // what the written file holds
    }
    report.input_peak = static_cast<double>(input.peak);
    report.output_peak = static_cast<double>(output.peak);
    report.samples_over_ceiling = output.over;
    report.nonfinite_input = input.nonfinite;
    report.nonfinite_output = output.nonfinite;
    if (const std::size_t others = writer.commit(job.force); others > 0) {
        report.notes.push_back("'" + job.output + "' had " + std::to_string(others) +
                               " other hard link" + (others == 1 ? "" : "s") + "; " +
                               (others == 1 ? "it keeps" : "they keep") + " the old content");
    }
    progress.fraction.store(1.0, std::memory_order_relaxed);

    // What was written stays: it holds everything that could be read.
    const std::string kept = "; '" + job.output + "' holds what could be read";
    const std::string counts =
        std::to_string(done) + " of " + std::to_string(report.frames_expected) + " frames";
    report.decode_error = in.error();
    report.complete = report.decode_error.empty() &&
                      (done >= report.frames_expected || estimated_length(in.format()));
    if (!report.decode_error.empty()) {
        report.warnings.push_back("'" + report.input + "': the decoder stopped with an error (" +
                                  report.decode_error + ") after " + counts + kept);
    } else if (done < report.frames_expected && !estimated_length(in.format())) {
        report.warnings.push_back("'" + report.input + "' ended early: " + counts +
                                  " read (the file is shorter than its header says)" + kept);
    }
    if (report.nonfinite_output > 0) {
        report.warnings.push_back("'" + job.output + "' holds " +
                                  std::to_string(report.nonfinite_output) +
                                  " non-finite samples (NaN or infinite; the input had " +
                                  std::to_string(report.nonfinite_input) + ")");
    }
}

}  // namespace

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
