#include "stream_adapter.h"

#include <limits>

namespace sorn::framework::vst3 {

using namespace Steinberg;

namespace {

// IBStream moves at most an int32 count per call.
int32 clamp_count(std::uint64_t size) noexcept {
    constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<int32>::max());
    return static_cast<int32>(size < kMost ? size : kMost);
}

}  // namespace

std::int64_t StreamAdapter::read(void* buffer, std::uint64_t size) {
    int32 done = 0;
    if (stream_.read(buffer, clamp_count(size), &done) != kResultOk || done < 0) {
        return -1;
    }
    return done;
}

std::int64_t StreamAdapter::write(const void* buffer, std::uint64_t size) {
    int32 done = 0;
    // The interface takes a non-const buffer but only reads it.
    if (stream_.write(const_cast<void*>(buffer), clamp_count(size), &done) != kResultOk ||
        done < 0) {
        return -1;
    }
    return done;
}

std::optional<std::int64_t> StreamAdapter::tell() {
    int64 position = 0;
    if (stream_.tell(&position) != kResultOk) {
        return std::nullopt;
    }
    return position;
}

std::optional<std::int64_t> StreamAdapter::seek_to_end() {
    // Asked with tell afterwards: not every host stream reports the position
    // through seek's out-parameter.
    if (stream_.seek(0, IBStream::kIBSeekEnd, nullptr) != kResultOk) {
        return std::nullopt;
    }
    return tell();
}

bool StreamAdapter::seek_to(std::int64_t position) {
    return stream_.seek(position, IBStream::kIBSeekSet, nullptr) == kResultOk;
}

}  // namespace sorn::framework::vst3
