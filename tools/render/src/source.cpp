#include "source.h"

#include <sndfile.h>

#include <algorithm>

namespace sorn::render {

tools::FileFormat DemoSource::format() const {
    return tools::FileFormat{SF_FORMAT_WAV | SF_FORMAT_FLOAT};
}

std::size_t DemoSource::read(float* interleaved, std::size_t frames) {
    const std::size_t n = std::min(frames, clip_.left.size() - position_);
    for (std::size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = clip_.left[position_ + i];
        interleaved[2 * i + 1] = clip_.right[position_ + i];
    }
    position_ += n;
    return n;
}

MemorySource::MemorySource(Source& from)
    : channels_(from.channels()), rate_(from.sample_rate()), format_(from.format()), declared_(0) {
    const auto ch = static_cast<std::size_t>(channels_);
    constexpr std::size_t chunk = 65536;
    // The header's length, when it gives one, and room for the last read
    // save growing the buffer.
    samples_.reserve((static_cast<std::size_t>(std::max<std::int64_t>(0, from.frames())) + chunk) *
                     ch);
    for (;;) {
        const std::size_t at = samples_.size();
        samples_.resize(at + chunk * ch);
        const std::size_t n = from.read(samples_.data() + at, chunk);
        samples_.resize(at + n * ch);
        if (n == 0) {
            break;
        }
    }
    // Known only now that the reading has ended.
    declared_ = from.declared_frames();
    error_ = from.error();
    stale_size_ = from.stale_data_size();
    partial_bytes_ = from.partial_frame_bytes();
}

std::size_t MemorySource::read(float* interleaved, std::size_t frames) {
    const auto ch = static_cast<std::size_t>(channels_);
    const std::size_t n = std::min(frames, samples_.size() / ch - position_);
    std::copy_n(samples_.data() + position_ * ch, n * ch, interleaved);
    position_ += n;
    return n;
}

}  // namespace sorn::render
