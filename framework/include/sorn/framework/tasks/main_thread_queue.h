#pragma once
// Work that another thread asks to be done on the host's main thread (a
// parameter rescan after a state load, telling an open editor). push from any
// thread except the audio thread; run_pending on the main thread, typically
// from the host's main-thread callback.
//
// push allocates and takes a mutex: not for the audio thread (use TaskFlags
// there). Tasks run outside the mutex, in the order pushed; a task may push
// again, and that task runs at the next run_pending. A task that throws is
// logged at error level and the rest still run. Tasks still pending when the
// queue is destroyed are dropped.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace sorn::framework {

class MainThreadQueue {
public:
    using Task = std::function<void()>;

    // Any thread but the audio thread. Returns true when the queue was empty
    // before, i.e. when the caller should ask the host for a callback.
    bool push(Task task);

    // Main thread. Runs the tasks pending at the call; returns how many ran.
    std::size_t run_pending();

    [[nodiscard]] bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<Task> pending_;
};

}  // namespace sorn::framework
