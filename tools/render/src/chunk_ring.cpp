/*
 * Moves chunk indices, not audio, between threads: one mutex guards the counters that say how far
 * each stage has got, and condition variables wake whoever waits on them. The filler calls
 * wait_free, fills the slot, then passes its work on; a later stage calls wait_past on the mark
 * before it, works, then calls pass. end and fail release waits that no further pass would.
 */
#include "chunk_ring.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace sorn::render {

ChunkRing::ChunkRing(std::size_t slots, std::size_t channels, std::size_t frames)
    : samples_(std::make_unique_for_overwrite<float[]>(slots * 3 * frames * channels)),
      chunks_(slots),
      frames_(frames) {
    float* at = samples_.get();
    for (Chunk& c : chunks_) {
        for (float** buffer : {&c.input, &c.planes, &c.output}) {
            *buffer = at;
            at += frames * channels;
        }
    }
}

std::size_t ChunkRing::add_mark(bool last) {
    std::lock_guard lock(mutex_);
    if (marks_ == MAX_MARKS) {
        throw std::logic_error("ChunkRing: too many marks");
    }
    last_[marks_] = last;
    return marks_++;
}

std::uint64_t ChunkRing::least_last() const {
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t m = 0; m < marks_; ++m) {
        if (last_[m]) {
            least = std::min(least, passed_[m]);
        }
    }
    return least;
}

bool ChunkRing::wait_free(std::uint64_t index) {
    std::unique_lock lock(mutex_);
    // With 4 slots and the slowest last mark at 3, chunk 6 may be filled but 7 waits: it would
    // overwrite chunk 3.
    freed_.wait(lock, [&] { return stopped() || index < least_last() + chunks_.size(); });
    return !stopped();
}

bool ChunkRing::wait_past(std::size_t mark, std::uint64_t index) {
    std::unique_lock lock(mutex_);
    moved_[mark].wait(
        lock, [&] { return stopped() || passed_[mark] > index || (ended_ && index >= count_); });
    // The wait also ends on a stop or the stream's end, so the reason is checked again.
    return !stopped() && passed_[mark] > index;
}

void ChunkRing::pass(std::size_t mark) {
    {
        std::lock_guard lock(mutex_);
        ++passed_[mark];
    }
    moved_[mark].notify_all();
    if (last_[mark]) {
        freed_.notify_one();
    }
}

void ChunkRing::end(std::uint64_t count) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        count_ = count;
    }
    for (std::condition_variable& cv : moved_) {
        cv.notify_all();
    }
}

// Needs mutex_ held, or a waiter between its check and its sleep could miss the wake-up.
void ChunkRing::stop_locked() {
    stopped_.store(true, std::memory_order_release);
}

void ChunkRing::fail(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        // A null from stop() leaves this empty, so a later real failure is still kept.
        if (!failure_) {
            failure_ = std::move(failure);
        }
        stop_locked();
    }
    for (std::condition_variable& cv : moved_) {
        cv.notify_all();
    }
    freed_.notify_all();
}

void ChunkRing::stop() {
    fail(nullptr);
}

std::exception_ptr ChunkRing::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace sorn::render
