/*
 * Collects tasks under a mutex and runs them in push order on whichever thread calls run_pending.
 */
#include "sorn/framework/tasks/main_thread_queue.h"

#include <exception>
#include <string>
#include <utility>

#include "sorn/framework/log/logger.h"

namespace sorn::framework {

bool MainThreadQueue::push(Task task) {
    const std::lock_guard lock(mutex_);
    const bool was_empty = pending_.empty();
    pending_.push_back(std::move(task));
    // True only when the queue was empty before this task, so a caller can wake the consumer once
    // per batch.
    return was_empty;
}

std::size_t MainThreadQueue::run_pending() {
    std::vector<Task> batch;
    {
        // The lock covers only the swap. Tasks run without it and may push again; what they add
        // waits for the next run.
        const std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (Task& task : batch) {
        // An exception must not escape into the host's main loop.
        try {
            if (task) task();
        } catch (const std::exception& error) {
            log_error(kFrameworkLogTarget, std::string("Main-thread task failed: ") + error.what());
        } catch (...) {
            log_error(kFrameworkLogTarget, "Main-thread task failed");
        }
    }
    return batch.size();
}

bool MainThreadQueue::empty() const {
    const std::lock_guard lock(mutex_);
    return pending_.empty();
}

}  // namespace sorn::framework
