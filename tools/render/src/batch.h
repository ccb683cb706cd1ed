#pragma once
// A batch of files: the outputs they go to, checked before any work, and the
// worker threads that render them, one engine per file, with every report
// printed in input order.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "job.h"
#include "options.h"

namespace sorn::render {

struct PlannedJob {
    Job job;
    std::string refusal;  // set when the job must not run
};

struct Plan {
    std::vector<PlannedJob> jobs;
    std::string save_state_path;   // resolved; empty without --save-state
    std::string save_preset_path;  // resolved; empty without --save-preset
};

// One job per input, or the demo when there is none (no jobs unless
// `render`), and the saved state's file. Throws UsageError, before any file
// is read or written, when an INPUT is empty, standard input has no -o, any
// file to be written is an input (by identity, through symbolic and hard
// links), two would be the same file, one is not a regular file, or
// --out-dir is not a folder. Linear in the number of files.
Plan plan_jobs(const Options& options, bool render);

// What one job may hold at most, whatever its file's length (the chunks in
// flight, the meters' histories, the plug-in, the file libraries' buffers),
// with room to spare: about 20 MB measured on a two-hour stereo file.
inline constexpr std::size_t JOB_MEMORY_BYTES = std::size_t{96} << 20;

// The memory the machine has available for new work, in bytes (0 when it
// does not say), and how many of `asked` jobs at once fit in `available`
// (at least one).
std::size_t available_memory();
std::size_t jobs_that_fit(std::size_t asked, std::size_t available);

// Renders every job with a clone of `settings`. Prints reports (and errors
// and warnings, to standard error) in input order as they complete. Returns
// the exit status: 0 all done, 1 some file failed or has warnings, or the
// reports could not be written. When `stop` is set, calls `interrupted`
// (which does not return) without waiting for the workers. With a loudness
// target or a true-peak ceiling, `found` receives the settings found for
// the first file when that file was written. Never runs more jobs at once
// than fit in the memory available.
int run_batch(const std::vector<PlannedJob>& jobs, const RenderEngine& settings,
              const Options& options, const std::atomic<bool>& stop, void (*interrupted)(),
              std::optional<TargetResult>* found = nullptr);

}  // namespace sorn::render
