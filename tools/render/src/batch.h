#pragma once
// A batch of files: the outputs they go to, checked before any work, and the
// worker threads that render them, one engine per file, with every report
// printed in input order.

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "engine.h"
#include "job.h"
#include "options.h"

namespace sorn::render {

struct PlannedJob {
    Job job;
    std::string refusal;  // set when the job must not run (e.g. output is an input)
};

// One job per input, or the demo when there is none. Throws UsageError when
// the outputs cannot be told apart (two inputs to one output) or --out-dir
// is not a folder.
std::vector<PlannedJob> plan_jobs(const Options& options);

// Renders every job with a clone of `settings`. Prints reports (and errors, to
// standard error) in input order as they complete. Returns the exit status:
// 0 all done, 1 some file failed, 130 interrupted.
int run_batch(const std::vector<PlannedJob>& jobs, const RenderEngine& settings,
              const Options& options, const std::atomic<bool>& stop);

}  // namespace sorn::render
