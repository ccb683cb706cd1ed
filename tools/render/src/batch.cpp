/*
 * Plans a batch of renders and runs it on a pool of threads. plan_jobs turns the options into jobs
 * and claims each file to be written, so that clashes end the run before any work starts.
 * run_batch then lets workers take jobs by index, each with its own clone of the engine, and store
 * reports in slots of the same index. The calling thread alone prints those reports, draws the
 * progress bar and works out the exit status. One mutex guards what workers and printer share,
 * apart from the progress fractions and the stop flag, which are atomic.
 */
#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "progress.h"
#include "report.h"
#include "sorn/tools/atomic_file.h"

namespace sorn::render {

namespace fs = std::filesystem;

namespace {

std::string default_output(const std::string& input) {
    // "in/song.flac" becomes "in/song-sorn.flac", beside its input. Standard input does not get
    // this far: plan_jobs refuses it without -o unless only measuring.
    const fs::path p(input);
    fs::path name = p.stem();
    name += "-sorn";
    name += p.extension();
    return (p.parent_path() / name).string();
}

// The name a path will be known by once it exists, for comparing outputs
// with each other.
std::string canonical_name(const std::string& path) {
    // weakly_canonical resolves the part of the path that exists and tidies the rest, so
    // "out/../a.wav" and "a.wav" compare equal when out is a real folder. On an error the path is
    // compared as given.
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.string();
}

// A file as the kernel knows it: the same for every symbolic and hard link.
std::string identity(const struct stat& st) {
    // Inode numbers are unique only within one device, so both are needed; the colon keeps 1 and
    // 23 apart from 12 and 3.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Every file the batch reads, by identity; all look-ups are hashed, so a
// batch of any size is planned in time linear in its files.
class Inputs {
public:
    void add(const std::string& input) {
        struct stat st {};
        const bool found =
            input == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(input.c_str(), &st) == 0;
        // Pipes and terminals are left out, as no output can replace their contents. A missing
        // input is passed over without an error here.
        if (found && S_ISREG(st.st_mode)) {
            // emplace keeps the first name when the same file is given twice, and that name
            // appears in the message.
            by_identity_.emplace(identity(st), input == "-" ? "standard input" : input);
        }
    }
    // The input that `target` would replace, if any.
    [[nodiscard]] const std::string* replaced_by(const tools::WriteTarget& target) const {
        struct stat st {};
        if (!target.exists || ::stat(target.path.c_str(), &st) != 0) {
            return nullptr;
        }
        const auto it = by_identity_.find(identity(st));
        return it == by_identity_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, std::string> by_identity_;
};

// Checks one file the batch will write: a regular file (or a new one),
// none of the inputs, and written by nothing else in the batch. `what` says
// who writes it, for the messages. Returns the resolved path.
std::string claim(const std::string& path, const std::string& what, const Inputs& inputs,
                  std::unordered_map<std::string, std::string>& claimed) {
    tools::WriteTarget target;
    try {
        target = tools::resolve_write_target(path);
    } catch (const tools::FileError& e) {
        // An output path that cannot be resolved is the caller's mistake at this stage, so it is
        // reported like the other bad arguments.
        throw UsageError(e.what());
    }
    if (const std::string* input = inputs.replaced_by(target)) {
        throw UsageError("'" + path + "' is the input '" + *input +
                         "' itself: choose another output (-o, --out-dir or --save-state)");
    }
    // The name catches two outputs that do not exist yet and so have no inode. The identity
    // catches one existing file reached by two hard links, whose names differ.
    std::vector<std::string> keys = {"name " + canonical_name(target.path)};
    struct stat st {};
    if (target.exists && ::stat(target.path.c_str(), &st) == 0) {
        keys.push_back("file " + identity(st));
    }
    for (const std::string& key : keys) {
        // emplace leaves an existing entry alone, so on a clash it->second still says who claimed
        // the file first.
        const auto [it, fresh] = claimed.emplace(key, what);
        if (!fresh) {
            throw UsageError(it->second + " and " + what + " would both be written to '" + path +
                             "'");
        }
    }
    return target.path;
}

}  // namespace

std::size_t available_memory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // sscanf returns 1 only when the label matched and a number was read. If no line matches,
        // kib stays 0 and the result is 0, which jobs_that_fit takes as not known.
        if (std::sscanf(line, "MemAvailable: %zu kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

std::size_t jobs_that_fit(std::size_t asked, std::size_t available) {
    if (available == 0) {
        return asked;  // not known: as asked
    }
    // With 8 asked and 500 MiB available, 500 / 96 gives 5 jobs. With 50 MiB the division gives 0,
    // which is raised to 1 so that the batch still moves on.
    return std::max<std::size_t>(1, std::min(asked, available / JOB_MEMORY_BYTES));
}

Plan plan_jobs(const Options& options, bool render) {
    for (const std::string& input : options.inputs) {
        // Refused here because an empty input in a Job stands for the built-in demo further down.
        if (input.empty()) {
            throw UsageError("an empty INPUT names no file");
        }
        if (input == "-" && !options.output && !options.measure) {
            throw UsageError(
                "standard input ('-') has no name to make an output name from: give -o FILE");
        }
    }
    const bool to_standard_output = render && options.output && *options.output == "-";
    if (to_standard_output && ::isatty(STDOUT_FILENO) != 0) {
        throw UsageError(
            "-o - writes audio to standard output, which is a terminal: redirect it to a file or a "
            "pipe");
    }
    if (render && options.out_dir) {
        std::error_code ec;
        if (!fs::is_directory(*options.out_dir, ec)) {
            throw UsageError("--out-dir '" + *options.out_dir + "' is not a folder");
        }
    }
    Plan plan;
    // Copies the shared options into one job. The output is still the path as asked for;
    // write_path is filled in by the claims below.
    auto add = [&](const std::string& input, std::string output) {
        PlannedJob p;
        p.job.input = input;
        p.job.output = std::move(output);
        p.job.format = options.format;
        p.job.dither = options.dither;
        p.job.dither_seed = options.dither_seed;
        p.job.rate = options.rate;
        p.job.force = options.force;
        p.job.block = options.block;
        p.job.from_activation = options.from_activation;
        p.job.target_lufs = options.target_lufs;
        p.job.true_peak_max = options.true_peak_max;
        p.job.measure_only = options.measure;
        plan.jobs.push_back(std::move(p));
    };
    if (render && options.inputs.empty()) {
        std::string output = options.measure ? "" : options.output.value_or("sorn-demo.wav");
        if (options.out_dir) {
            output = (fs::path(*options.out_dir) / "sorn-demo.wav").string();
        }
        add("", output);
    }
    Inputs inputs;
    // All inputs are recorded before the first claim, since the output of the first job may be the
    // third input. They are recorded without render too, because the saved state and preset are
    // checked against them.
    for (const std::string& input : options.inputs) {
        inputs.add(input);
        if (!render) {
            continue;
        }
        if (options.measure) {
            add(input, "");  // nothing is written
        } else if (options.output) {
            // Several inputs with one -o FILE get the same path here, and claim then refuses the
            // second.
            add(input, *options.output);
        } else if (options.out_dir) {
            // Only the file name is kept, so "a/x.wav" and "b/x.wav" both map to x.wav in the
            // folder; claim refuses that pair.
            add(input, (fs::path(*options.out_dir) / fs::path(input).filename()).string());
        } else {
            add(input, default_output(input));
        }
    }

    // Checked before anything is read or written; no output may replace an
    // input, even with --force: another worker may still be reading it.
    std::unordered_map<std::string, std::string> claimed;
    for (PlannedJob& p : plan.jobs) {
        if (options.measure) {
            continue;  // writes nothing
        }
        if (to_standard_output) {
            p.job.to_standard_output = true;  // no file: nothing to claim
            continue;
        }
        const std::string who =
            p.job.input.empty() ? std::string("the built-in demo") : "'" + p.job.input + "'";
        p.job.write_path = claim(p.job.output, who, inputs, claimed);
    }
    // The state and the preset share the claimed map with the audio, so neither can land on a
    // rendered file or on the other.
    if (options.save_state_file) {
        plan.save_state_path = claim(*options.save_state_file, "--save-state", inputs, claimed);
    }
    if (options.save_preset_file) {
        plan.save_preset_path = claim(*options.save_preset_file, "--save-preset", inputs, claimed);
    }
    return plan;
}

int run_batch(const std::vector<PlannedJob>& jobs, const RenderEngine& settings,
              const Options& options, const std::atomic<bool>& stop, void (*interrupted)(),
              std::optional<TargetResult>* found) {
    const std::size_t count = jobs.size();
    // Both vectors get their full size before any thread starts and are not resized after, so a
    // worker can keep a reference to its own element.
    std::vector<JobProgress> progress(count);
    std::vector<std::optional<FileReport>> reports(count);
    std::mutex mutex;  // guards reports, next_job and the clone of settings
    std::condition_variable finished;
    std::size_t next_job = 0;

    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // A jobs option of 0 means one job per core. More threads than files would have nothing to do,
    // so count is the upper limit.
    const std::size_t asked = std::min(options.jobs != 0 ? options.jobs : cores, count);
    const std::size_t threads = jobs_that_fit(asked, available_memory());
    // Only a number the user gave is worth a note; a default lowered to fit the memory passes
    // silently.
    if (threads < asked && options.jobs != 0 && !options.quiet) {
        std::fprintf(stderr,
                     "sorn-render: note: %zu jobs at once instead of %zu: each may need up to "
                     "%zu MB, and the machine has %zu MB available\n",
                     threads, asked, JOB_MEMORY_BYTES >> 20, available_memory() >> 20);
    }
    // The idle part of the machine, shared among the jobs running at once.
    const std::size_t cores_per_job =
        std::max<std::size_t>(1, idle_cores() / std::max<std::size_t>(1, threads));

    auto worker = [&] {
        for (;;) {
            std::size_t index = 0;
            std::unique_ptr<RenderEngine> engine;
            {
                // Taking an index and cloning the engine happen under the lock, so no two workers
                // get the same job or clone at once. The rendering itself runs outside it.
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
            // No engine was cloned for a refused job: it gets a report made from its refusal and
            // is never run.
            if (!engine) {
                report.input = jobs[index].job.input;
                report.output = jobs[index].job.output;
                report.error = jobs[index].refusal;
                // Counted as complete, or the bar's average could not reach the end.
                progress[index].fraction.store(1.0, std::memory_order_relaxed);
            } else {
                // The planned jobs are shared and const, so the share of cores is set on a copy.
                Job job = jobs[index].job;
                job.cores = cores_per_job;
                report = run_job(job, *engine, progress[index], stop);
            }
            {
                std::lock_guard lock(mutex);
                reports[index] = std::move(report);
            }
            // Only the printing loop waits on this condition, so waking one thread is enough.
            finished.notify_one();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back(worker);
    }

    ProgressBar bar(stderr, !options.quiet && ::isatty(STDERR_FILENO) != 0);
    // Shown at once, so that even a short batch says it is at work.
    bar.draw(0.0, 0, count);
    // Standard output carries the audio with -o -: the reports go beside it.
    FILE* const reports_to = options.output && *options.output == "-" ? stderr : stdout;
    const char* const reports_name = reports_to == stdout ? "standard output" : "standard error";
    std::size_t printed = 0;
    bool any_failed = false;
    bool any_refused = false;
    bool output_lost = false;
    while (printed < count) {
        std::vector<FileReport> ready;
        std::size_t done = 0;
        {
            std::unique_lock lock(mutex);
            // The time limit serves two ends: the bar is redrawn while a long job runs, and a
            // stop, for which no worker notifies, is noticed within about 100 ms.
            finished.wait_for(lock, std::chrono::milliseconds(100),
                              [&] { return reports[printed].has_value() || stop.load(); });
            // Takes the unbroken run of finished reports from the first unprinted one. If jobs 0,
            // 2 and 3 are done, only 0 is taken; 2 and 3 are held until 1 arrives. Printing
            // happens later, outside the lock, so slow output does not hold up the workers.
            while (printed < count && reports[printed]) {
                ready.push_back(std::move(*reports[printed]));
                reports[printed].reset();
                ++printed;
            }
            done = printed;
            // Reports held back for order count as done as well: in that case printed is 1 and
            // done is 3.
            for (std::size_t i = printed; i < count; ++i) {
                done += reports[i] ? 1 : 0;
            }
        }
        if (stop.load()) {
            // A worker may wait on its input for ever (a terminal, a pipe):
            // nobody is waited for.
            bar.clear();
            interrupted();
        }
        if (!ready.empty()) {
            bar.clear();
        }
        for (const FileReport& r : ready) {
            // printed equals ready.size() only in the first round that takes reports, so the front
            // one belongs to job 0. In a later round printed also includes earlier reports and is
            // larger.
            if (found != nullptr && &r == &ready.front() && printed == ready.size() &&
                r.written() && r.target) {
                *found = *r.target;
            }
            if (!r.written()) {
                std::fprintf(stderr, "sorn-render: %s\n", r.error.c_str());
            }
            for (const std::string& w : r.warnings) {
                std::fprintf(stderr, "sorn-render: warning: %s\n", w.c_str());
            }
            for (const std::string& n : r.notes) {
                std::fprintf(stderr, "sorn-render: note: %s\n", n.c_str());
            }
            any_failed = any_failed || !r.ok();
            any_refused = any_refused || r.refused;
            // Errors, warnings and the failure flags are dealt with above this point, so quiet or
            // a lost output drops only the reports.
            if (options.quiet || output_lost) {
                continue;
            }
            if (options.json) {
                std::fputs(json_report(r).c_str(), reports_to);
            } else if (r.written()) {
                std::fputs(text_report(r).c_str(), reports_to);
                if (printed < count) {
                    std::fputc('\n', reports_to);
                }
            }
            // A reader that went away (a closed pipe) loses the reports, not
            // the batch: the files are still rendered and written.
            if (std::fflush(reports_to) != 0 || std::ferror(reports_to) != 0) {
                output_lost = true;
                std::fprintf(stderr,
                             "sorn-render: the reports cannot be written to %s (%s); "
                             "the files are still rendered\n",
                             reports_name, std::strerror(errno));
            }
        }
        if (printed < count) {
            // The bar shows the mean over all jobs: fractions 1.0, 0.5, 0 and 0 give 0.375.
            // Relaxed loads are enough, as the values only drive the display.
            double sum = 0.0;
            for (const JobProgress& p : progress) {
                sum += p.fraction.load(std::memory_order_relaxed);
            }
            bar.draw(sum / static_cast<double>(count), done, count);
        }
    }
    bar.clear();
    // By now each job has been taken and reported, so the workers find next_job equal to count and
    // return; the joins do not wait on any rendering.
    for (std::thread& t : pool) {
        t.join();
    }
    // A stop that came after the loop's last look is still honoured here, before a normal status
    // is returned.
    if (stop.load()) {
        interrupted();
    }
    // A refusal outranks a failure: one refused and one failed file give 2. Lost reports alone
    // give 1, even when each file was written.
    return any_refused ? 2 : any_failed || output_lost ? 1 : 0;
}

}  // namespace sorn::render
