#include "batch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "progress.h"
#include "report.h"

namespace sorn::render {

namespace fs = std::filesystem;

namespace {

// The name a path will be known by once it exists, for comparing outputs
// with inputs and with each other.
std::string canonical_name(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) {
        return true;  // also through hard links and symbolic links
    }
    return canonical_name(a) == canonical_name(b);
}

std::string default_output(const std::string& input) {
    const fs::path p(input);
    fs::path name = p.stem();
    name += "-sorn";
    name += p.extension();
    return (p.parent_path() / name).string();
}

}  // namespace

std::vector<PlannedJob> plan_jobs(const Options& options) {
    if (options.out_dir) {
        std::error_code ec;
        if (!fs::is_directory(*options.out_dir, ec)) {
            throw UsageError("--out-dir '" + *options.out_dir + "' is not a folder");
        }
    }
    std::vector<PlannedJob> plan;
    auto add = [&](const std::string& input, std::string output) {
        PlannedJob p;
        p.job.input = input;
        p.job.output = std::move(output);
        p.job.format = options.format;
        p.job.force = options.force;
        p.job.block = options.block;
        plan.push_back(std::move(p));
    };
    if (options.inputs.empty()) {
        std::string output = options.output.value_or("sorn-demo.wav");
        if (options.out_dir) {
            output = (fs::path(*options.out_dir) / "sorn-demo.wav").string();
        }
        add("", output);
    }
    for (const std::string& input : options.inputs) {
        if (options.output) {
            add(input, *options.output);
        } else if (options.out_dir) {
            add(input, (fs::path(*options.out_dir) / fs::path(input).filename()).string());
        } else {
            add(input, default_output(input));
        }
    }

    std::map<std::string, std::size_t> outputs;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto [it, fresh] = outputs.emplace(canonical_name(plan[i].job.output), i);
        if (!fresh) {
            throw UsageError("'" + plan[it->second].job.input + "' and '" + plan[i].job.input +
                             "' would both be written to '" + plan[i].job.output + "'");
        }
        // No output may replace any input of the batch, even with --force:
        // another worker may still be reading it.
        for (const std::string& input : options.inputs) {
            if (same_file(plan[i].job.output, input)) {
                plan[i].refusal = "'" + plan[i].job.output + "' is the input '" + input +
                                  "' itself: choose another output (-o or --out-dir)";
                break;
            }
        }
    }
    return plan;
}

int run_batch(const std::vector<PlannedJob>& jobs, const RenderEngine& settings,
              const Options& options, const std::atomic<bool>& stop) {
    const std::size_t count = jobs.size();
    std::vector<JobProgress> progress(count);
    std::vector<std::optional<FileReport>> reports(count);
    std::mutex mutex;  // guards reports, next_job and the clone of settings
    std::condition_variable finished;
    std::size_t next_job = 0;

    auto worker = [&] {
        for (;;) {
            std::size_t index = 0;
            std::unique_ptr<RenderEngine> engine;
            {
                std::lock_guard lock(mutex);
                if (next_job == count) {
                    return;
                }
                index = next_job++;
                if (jobs[index].refusal.empty()) {
                    engine = settings.clone();
                }
            }
            FileReport report;
            if (!engine) {
                report.input = jobs[index].job.input;
                report.output = jobs[index].job.output;
                report.error = jobs[index].refusal;
                progress[index].fraction.store(1.0, std::memory_order_relaxed);
            } else {
                report = run_job(jobs[index].job, *engine, progress[index], stop);
            }
            {
                std::lock_guard lock(mutex);
                reports[index] = std::move(report);
            }
            finished.notify_one();
        }
    };

    std::size_t threads = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, count);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back(worker);
    }

    ProgressBar bar(stderr, !options.quiet && ::isatty(STDERR_FILENO) != 0);
    // Shown at once, so that even a short batch says it is at work.
    bar.draw(0.0, 0, count);
    std::size_t printed = 0;
    bool any_failed = false;
    while (printed < count) {
        std::vector<FileReport> ready;
        std::size_t done = 0;
        {
            std::unique_lock lock(mutex);
            finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return reports[printed].has_value(); });
            while (printed < count && reports[printed]) {
                ready.push_back(std::move(*reports[printed]));
                reports[printed].reset();
                ++printed;
            }
            done = printed;
            for (std::size_t i = printed; i < count; ++i) {
                done += reports[i] ? 1 : 0;
            }
        }
        if (!ready.empty()) {
            bar.clear();
        }
        for (const FileReport& r : ready) {
            if (!r.ok()) {
                any_failed = true;
                std::fprintf(stderr, "sorn-render: %s\n", r.error.c_str());
            }
            if (options.quiet) {
                continue;
            }
            if (options.json) {
                std::fputs(json_report(r).c_str(), stdout);
            } else if (r.ok()) {
                std::fputs(text_report(r).c_str(), stdout);
                if (printed < count) {
                    std::fputc('\n', stdout);
                }
            }
            std::fflush(stdout);
        }
        if (printed < count) {
            double sum = 0.0;
            for (const JobProgress& p : progress) {
                sum += p.fraction.load(std::memory_order_relaxed);
            }
            bar.draw(sum / static_cast<double>(count), done, count);
        }
    }
    bar.clear();
    for (std::thread& t : pool) {
        t.join();
    }
    if (stop.load()) {
        return 130;
    }
    return any_failed ? 1 : 0;
}

}  // namespace sorn::render
