#include "loudness_thread.h"

#include <algorithm>

namespace sorn::render {

LoudnessThread::LoudnessThread(std::size_t channels, int sample_rate, std::size_t max_frames, bool integrated_only)
    : channels_(channels),
      true_peak_(!integrated_only),
      meter_(channels, sample_rate, integrated_only),
      peak_meter_(channels),
      planes_(true_peak_ ? channels : 0, std::vector<float>(max_frames)) {
    for (Slot& slot : slots_) {
        slot.samples.resize(max_frames * channels);
    }
    thread_ = std::thread([this] { work(); });
}

LoudnessThread::~LoudnessThread() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;  // the worker ends after the chunk in hand, if any
    }
    changed_.notify_all();
    thread_.join();
}

void LoudnessThread::add(const float* interleaved, std::size_t frames) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ < SLOTS || failure_; });
    if (failure_) {
        return;  // result() reports it
    }
    Slot& slot = slots_[(head_ + queued_) % SLOTS];
    lock.unlock();
    // The slot is free: the worker only touches slots it was handed.
    std::copy_n(interleaved, frames * channels_, slot.samples.data());
    slot.frames = frames;
    lock.lock();
    ++queued_;
    lock.unlock();
    changed_.notify_all();
}

void LoudnessThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return queued_ > 0 || closing_; });
        if (closing_) {
            return;
        }
        Slot& slot = slots_[head_];
        lock.unlock();
        try {
            meter_.add(slot.samples.data(), slot.frames);
            if (true_peak_) {
                const float* planar[2] = {planes_[0].data(), channels_ > 1 ? planes_[1].data() : nullptr};
                for (std::size_t c = 0; c < channels_; ++c) {
                    for (std::size_t i = 0; i < slot.frames; ++i) {
                        planes_[c][i] = slot.samples[i * channels_ + c];
                    }
                }
                peak_meter_.process(planar, slot.frames);
            }
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            queued_ = 0;
            changed_.notify_all();
            continue;
        }
        lock.lock();
        head_ = (head_ + 1) % SLOTS;
        --queued_;
        changed_.notify_all();
    }
}

Loudness LoudnessThread::result() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ == 0; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    // The worker is idle until the next add(): the meters are ours to read.
    Loudness r = meter_.result();
    if (true_peak_) {
        peak_meter_.finish();
        r.true_peak = peak_meter_.peak();
    }
    return r;
}

}  // namespace sorn::render
