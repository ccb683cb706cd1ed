#pragma once
// A ring of preallocated chunks of audio that the threads of one render hand
// along in order. Every stage of the render is a mark: the count of chunks it
// is done with. A stage waits until the mark before it has passed the chunk
// it wants; the filler waits until every last mark has passed the chunk that
// was in the slot before. A failure anywhere, or the owner giving up, ends
// every wait at once, so that no stage starts on another chunk after it.
//
// Allocates only at construction. Threads: any, once the marks are added.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace sorn::render {

class ChunkRing {
public:
    // Three buffers of capacity() frames.
    struct Chunk {
        float* input = nullptr;   // interleaved, as read
        float* planes = nullptr;  // one channel after the other, limited in place
        float* output = nullptr;  // interleaved, as written
        std::size_t frames = 0;
    };

    static constexpr std::size_t MAX_MARKS = 12;

    ChunkRing(std::size_t slots, std::size_t channels, std::size_t frames);

    [[nodiscard]] std::size_t capacity() const { return frames_; }
    [[nodiscard]] float* plane(Chunk& c, std::size_t channel) const {
        return c.planes + channel * frames_;
    }
    [[nodiscard]] Chunk& chunk(std::uint64_t index) { return chunks_[index % chunks_.size()]; }

    // Before any thread starts. A last mark's chunks may be filled again
    // once it has passed them.
    std::size_t add_mark(bool last);

    // The filler, before filling chunk `index`: false when the ring has
    // stopped.
    bool wait_free(std::uint64_t index);
    // True once `mark` has passed chunk `index`; false when the stream ended
    // before that chunk or the ring has stopped.
    bool wait_past(std::size_t mark, std::uint64_t index);
    // The mark's stage is done with its next chunk.
    void pass(std::size_t mark);
    // The filler has no more: `count` chunks in all.
    void end(std::uint64_t count);

    // Keeps the first failure and stops the ring.
    void fail(std::exception_ptr failure);
    // Stops the ring: every wait, now or later, returns false.
    void stop();
    // Without a lock, for a last look before an irreversible step.
    [[nodiscard]] bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    [[nodiscard]] std::exception_ptr failure();

private:
    [[nodiscard]] std::uint64_t least_last() const;
    void stop_locked();

    // Not cleared: each page is first touched by the stage that fills it,
    // on its own thread.
    std::unique_ptr<float[]> samples_;
    std::vector<Chunk> chunks_;
    std::size_t frames_;
    std::mutex mutex_;
    std::size_t marks_ = 0;
    std::array<std::uint64_t, MAX_MARKS> passed_{};
    std::array<bool, MAX_MARKS> last_{};
    // One per mark, for the stages waiting on it, and one for the filler.
    std::array<std::condition_variable, MAX_MARKS> moved_;
    std::condition_variable freed_;
    bool ended_ = false;
    std::uint64_t count_ = 0;
    std::atomic<bool> stopped_{false};
    std::exception_ptr failure_;
};

}  // namespace sorn::render
