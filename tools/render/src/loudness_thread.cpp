#include "loudness_thread.h"

#include <algorithm>

namespace sorn::render {

LoudnessThread::LoudnessThread(std::size_t channels, int sample_rate, std::size_t max_frames,
                               bool integrated_only)
    : channels_(channels),
      consumers_(integrated_only ? 1 : 2),
      meter_(channels, sample_rate, integrated_only),
      peak_meter_(channels),
      planes_(integrated_only ? 0 : channels, std::vector<float>(max_frames)) {
    for (Slot& slot : slots_) {
        slot.samples.resize(max_frames * channels);
    }
    for (std::size_t k = 0; k < consumers_; ++k) {
        threads_.emplace_back([this, k] { work(k); });
    }
}

LoudnessThread::~LoudnessThread() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;  // each thread ends after the chunk in hand, if any
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

std::uint64_t LoudnessThread::least_consumed() const {
    return consumers_ == 1 ? consumed_[0] : std::min(consumed_[0], consumed_[1]);
}

bool LoudnessThread::all_consumed() const {
    return least_consumed() == produced_;
}

void LoudnessThread::add(const float* interleaved, std::size_t frames) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return produced_ - least_consumed() < SLOTS || failure_; });
    if (failure_) {
        return;  // result() reports it
    }
    Slot& slot = slots_[produced_ % SLOTS];
    lock.unlock();
    // The slot is free: every consumer is past it, and none reads a slot
    // before it is handed over.
    std::copy_n(interleaved, frames * channels_, slot.samples.data());
    slot.frames = frames;
    lock.lock();
    ++produced_;
    lock.unlock();
    changed_.notify_all();
}

void LoudnessThread::measure(std::size_t consumer, const Slot& slot) {
    if (consumer == 0) {
        meter_.add(slot.samples.data(), slot.frames);
        return;
    }
    for (std::size_t c = 0; c < channels_; ++c) {
        for (std::size_t i = 0; i < slot.frames; ++i) {
            planes_[c][i] = slot.samples[i * channels_ + c];
        }
    }
    const float* planar[2] = {planes_[0].data(), channels_ > 1 ? planes_[1].data() : nullptr};
    peak_meter_.process(planar, slot.frames);
}

void LoudnessThread::work(std::size_t consumer) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return consumed_[consumer] < produced_ || closing_; });
        if (closing_) {
            return;
        }
        const Slot& slot = slots_[consumed_[consumer] % SLOTS];
        lock.unlock();
        try {
            measure(consumer, slot);
        } catch (...) {
            lock.lock();
            if (!failure_) {
                failure_ = std::current_exception();
            }
            // What is left goes unmeasured: the owner learns of it in result().
            for (std::size_t k = 0; k < consumers_; ++k) {
                consumed_[k] = produced_;
            }
            changed_.notify_all();
            continue;
        }
        lock.lock();
        // Never past what was handed over, even when a failure elsewhere
        // wrote the count off meanwhile.
        consumed_[consumer] = std::min(consumed_[consumer] + 1, produced_);
        changed_.notify_all();
    }
}

Loudness LoudnessThread::result() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return all_consumed(); });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    // The threads are idle until the next add(): the meters are ours to read.
    Loudness r = meter_.result();
    if (consumers_ > 1) {
        peak_meter_.finish();
        r.true_peak = peak_meter_.peak();
    }
    return r;
}

}  // namespace sorn::render
