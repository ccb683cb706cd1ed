#include "job.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "sorn/tools/demo_signal.h"
#include "sorn/tools/true_peak_meter.h"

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
    std::size_t read(float* interleaved, std::size_t frames) override { return reader_.read(interleaved, frames); }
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
    tools::FileFormat format() const override { return tools::FileFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT}; }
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
    std::uint64_t count = static_cast<std::uint64_t>(over[0]) + static_cast<std::uint64_t>(over[1]) +
                          static_cast<std::uint64_t>(over[2]) + static_cast<std::uint64_t>(over[3]);
    std::uint64_t nonfinite = static_cast<std::uint64_t>(bad[0]) + static_cast<std::uint64_t>(bad[1]) +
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

    tools::AudioWriter writer(job.write_path.empty() ? job.output : job.write_path, format, channels,
                              report.sample_rate);
    const auto ch = static_cast<std::size_t>(channels);
    report.ceiling = engine.output_ceiling();
    engine.activate(static_cast<double>(report.sample_rate), ch, job.block);

    // Read in chunks of whole host blocks, at least 32768 frames, so that file
    // I/O stays cheap with small blocks.
    const std::size_t chunk = job.block * std::max<std::size_t>(1, 32768 / job.block);
    std::vector<float> interleaved(chunk * ch);
    std::vector<std::vector<float>> planes(ch, std::vector<float>(chunk));
    tools::TruePeakMeter true_peak(ch);
    // The tolerance as a float, the samples' own precision.
    const auto over = static_cast<float>(report.ceiling * OVER_TOLERANCE);
    PlaneStats input;
    PlaneStats output;
    std::int64_t done = 0;

    for (;;) {
        if (stop.load(std::memory_order_relaxed)) {
            throw tools::FileError("'" + report.input + "': interrupted");
        }
        const std::size_t n = source->read(interleaved.data(), chunk);
        if (n == 0) {
            break;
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
        const float* out[2] = {planes[0].data(), ch > 1 ? planes[1].data() : nullptr};
        true_peak.process(out, n);
        for (std::size_t c = 0; c < ch; ++c) {
            const float* plane = planes[c].data();
            measure(plane, n, over, output);
            for (std::size_t i = 0; i < n; ++i) {
                interleaved[i * ch + c] = plane[i];
            }
        }
        writer.write(interleaved.data(), n);
        done += static_cast<std::int64_t>(n);
        if (report.frames > 0) {
            progress.fraction.store(std::min(1.0, static_cast<double>(done) / static_cast<double>(report.frames)),
                                    std::memory_order_relaxed);
        }
    }
    report.frames = done;
    true_peak.finish();
    report.input_peak = static_cast<double>(input.peak);
    report.output_peak = static_cast<double>(output.peak);
    report.samples_over_ceiling = output.over;
    report.nonfinite_input = input.nonfinite;
    report.nonfinite_output = output.nonfinite;
    report.true_peak = true_peak.peak();
    if (const std::size_t others = writer.commit(job.force); others > 0) {
        report.notes.push_back("'" + job.output + "' had " + std::to_string(others) + " other hard link" +
                               (others == 1 ? "" : "s") + "; " + (others == 1 ? "it keeps" : "they keep") +
                               " the old content");
    }
    progress.fraction.store(1.0, std::memory_order_relaxed);

    // What was written stays: it holds everything that could be read.
    const std::string kept = "; '" + job.output + "' holds what could be read";
    const std::string counts = std::to_string(done) + " of " + std::to_string(report.frames_expected) + " frames";
    report.decode_error = source->error();
    report.complete = report.decode_error.empty() &&
                      (done >= report.frames_expected || estimated_length(source->format()));
    if (!report.decode_error.empty()) {
        report.warnings.push_back("'" + report.input + "': the decoder stopped with an error (" +
                                  report.decode_error + ") after " + counts + kept);
    } else if (done < report.frames_expected && !estimated_length(source->format())) {
        report.warnings.push_back("'" + report.input + "' ended early: " + counts +
                                  " read (the file is shorter than its header says)" + kept);
    }
    if (report.nonfinite_output > 0) {
        report.warnings.push_back("'" + job.output + "' holds " + std::to_string(report.nonfinite_output) +
                                  " non-finite samples (NaN or infinite; the input had " +
                                  std::to_string(report.nonfinite_input) + ")");
    }
}

}  // namespace

FileReport run_job(const Job& job, RenderEngine& engine, JobProgress& progress, const std::atomic<bool>& stop) {
    FileReport report;
    report.input = job.input.empty() ? "(built-in demo)" : job.input;
    report.output = job.output;
    auto start = std::chrono::steady_clock::now();
    try {
        run(job, engine, progress, stop, report, start);
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.fraction.store(1.0, std::memory_order_relaxed);
    return report;
}

}  // namespace sorn::render
