/*
 * Pulls blocks from the wrapped source into one buffer, runs them through a libsoxr stream and
 * writes the result straight into the caller's memory. The resampler takes and makes frames at its
 * own pace, so what it leaves untaken waits in the buffer for the next call. Once the source has
 * returned 0 it is not read again, and further calls draw out the filter's tail.
 */
#include "resampled_source.h"

#include <soxr.h>

#include <cmath>

#include "sorn/tools/atomic_file.h"

namespace sorn::render {

namespace {

constexpr std::size_t INPUT_FRAMES = 8192;

soxr_t handle(void* p) {
    return static_cast<soxr_t>(p);
}

}  // namespace

// input_ is sized through from_, as the parameter has been moved from by then; this relies on
// from_ being declared before input_.
ResampledSource::ResampledSource(std::unique_ptr<Source> from, int rate, const std::string& name)
    : from_(std::move(from)),
      rate_(rate),
      input_(INPUT_FRAMES * static_cast<std::size_t>(from_->channels())) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(static_cast<double>(from_->sample_rate()), static_cast<double>(rate),
                        static_cast<unsigned>(from_->channels()), &error, &io, &quality, nullptr);
    if (error != nullptr) {
        throw tools::FileError("'" + name + "': cannot convert " +
                               std::to_string(from_->sample_rate()) + " Hz to " +
                               std::to_string(rate) + " Hz: " + error);
    }
}

ResampledSource::~ResampledSource() {
    soxr_delete(handle(soxr_));
}

// Rounds to the nearest frame: 1000 frames from 44100 to 48000 Hz come to 1088.4, so 1088.
std::int64_t ResampledSource::scaled(std::int64_t frames) const {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * rate_ /
                                                  static_cast<double>(from_->sample_rate())));
}

std::size_t ResampledSource::read(float* interleaved, std::size_t frames) {
    const auto ch = static_cast<std::size_t>(from_->channels());
    std::size_t out = 0;
    while (out < frames && !drained_) {
        if (pending_ == 0 && !ended_) {
            pending_ = from_->read(input_.data(), INPUT_FRAMES);
            offered_ = 0;
            ended_ = pending_ == 0;
        }
        std::size_t taken = 0;
        std::size_t made = 0;
        // A null input after the end flushes the filter's tail.
        const soxr_error_t error =
            soxr_process(handle(soxr_), ended_ ? nullptr : input_.data() + offered_ * ch, pending_,
                         &taken, interleaved + out * ch, frames - out, &made);
        if (error != nullptr) {
            throw tools::FileError(std::string("sample-rate conversion failed: ") + error);
        }
        offered_ += taken;
        pending_ -= taken;
        out += made;
        // The loop guarantees room for at least one frame, so a flush that makes none means an
        // empty tail, not a full buffer.
        if (ended_ && made == 0) {
            drained_ = true;
        }
    }
    return out;
}

}  // namespace sorn::render
