#pragma once
// Counts heap allocations made on the calling thread while a scope is alive.
// The test binaries replace the global operator new (all its forms) so that any
// allocation on a real-time path is seen, whether it comes from our code, the
// standard library or a container growing behind our back.

#include <cstddef>

namespace sorn::test {

class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations made on this thread since the scope opened.
    [[nodiscard]] std::size_t count() const;

private:
    std::size_t start_;
    bool was_armed_;
};

// Total allocations counted on this thread while any scope was open.
std::size_t counted_allocations();

}  // namespace sorn::test
