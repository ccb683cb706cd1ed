// How many files a batch renders at once: never more than the memory the
// machine has available holds, at a job's most.
#include <gtest/gtest.h>

#include <cstddef>

#include "batch.h"

namespace {

using sorn::render::JOB_MEMORY_BYTES;
using sorn::render::jobs_that_fit;

TEST(JobPlanning, jobs_at_once_fit_the_memory_available) {
    struct Case {
        std::size_t asked;
        std::size_t available;
        std::size_t expected;
    };
    const Case cases[] = {
        {15, 0, 15},                        // not known: as asked
        {15, 15 * JOB_MEMORY_BYTES, 15},    // room for all
        {15, 4 * JOB_MEMORY_BYTES + 1, 4},  // room for four
        {64, 20 * JOB_MEMORY_BYTES, 20},    // an explicit -j lowered too
        {15, JOB_MEMORY_BYTES / 10, 1},     // one always runs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jobs_that_fit(c.asked, c.available), c.expected)
            << c.asked << " asked, " << c.available << " bytes";
    }
    // This machine says what it has.
    EXPECT_GT(sorn::render::available_memory(), JOB_MEMORY_BYTES);
}

}  // namespace
