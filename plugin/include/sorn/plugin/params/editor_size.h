#pragma once
// The editor window's logical size, scale factor and open flag: held by the
// parameter set so that the framework's window embedding, the editor and the
// processor reach the same record. Not a parameter and never saved.
//
// Windows open at the last size a host gave (the default at first); the
// default is also the smallest size the editor lays out in.
//
// Every field is a lock-free atomic read and written relaxed: each is a lone
// value with no ordering attached. The processor reads the open flag once per
// block on the audio thread.

#include <atomic>

namespace sorn::plugin {

struct EditorSize {
    static constexpr double kDefaultWidth = 1120.0;
    static constexpr double kDefaultHeight = 720.0;

    std::atomic<double> width{kDefaultWidth};
    std::atomic<double> height{kDefaultHeight};
    std::atomic<float> scale{1.0f};
    std::atomic<bool> open{false};

    [[nodiscard]] bool is_open() const noexcept { return open.load(std::memory_order_relaxed); }
    void set_open(bool value) noexcept { open.store(value, std::memory_order_relaxed); }
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace sorn::plugin
