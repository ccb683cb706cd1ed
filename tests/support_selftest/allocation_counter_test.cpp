// The real-time tests trust the allocation counter; make sure it sees
// allocations at all, including those hidden inside the standard library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/allocation_counter.h"

TEST(AllocationCounter, sees_container_growth_and_nothing_else) {
    sorn::test::AllocationScope scope;
    EXPECT_EQ(scope.count(), 0u);
    std::vector<int> v;
    v.push_back(1);
    EXPECT_EQ(scope.count(), 1u);
    auto s = std::make_unique<std::string>(100, 'x');
    EXPECT_GE(scope.count(), 2u);
}

TEST(AllocationCounter, counts_only_inside_the_scope) {
    auto before = std::make_unique<int>(1);
    sorn::test::AllocationScope scope;
    int on_stack[16] = {};
    on_stack[3] = *before;
    EXPECT_EQ(on_stack[3], 1);
    EXPECT_EQ(scope.count(), 0u);
}
