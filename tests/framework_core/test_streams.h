#pragma once
// Byte streams that behave like awkward hosts: delivering or taking a few
// bytes per call, ending early, failing at a given offset.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "sorn/framework/state/state_stream.h"

namespace sorn::framework::test {

class ChunkedReader : public SeekableStreamReader {
public:
    // Delivers at most `chunk` bytes per call; returns -1 once the position
    // reaches `fail_at`.
    ChunkedReader(std::string bytes, std::uint64_t chunk, std::uint64_t fail_at = UINT64_MAX)
        : bytes_(std::move(bytes)), chunk_(chunk), fail_at_(fail_at) {}

    std::int64_t read(void* buffer, std::uint64_t size) override {
        ++reads;
        if (position_ >= fail_at_) return -1;
        std::uint64_t n = std::min({size, chunk_, bytes_.size() - position_});
        n = std::min(n, fail_at_ - position_);
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<std::int64_t>(n);
    }

    std::optional<std::int64_t> tell() override {
        if (fail_tell) return std::nullopt;
        return static_cast<std::int64_t>(position_);
    }
    std::optional<std::int64_t> seek_to_end() override {
        if (fail_seek) return std::nullopt;
        position_ = bytes_.size();
        return static_cast<std::int64_t>(position_);
    }
    bool seek_to(std::int64_t position) override {
        if (fail_seek || position < 0 || static_cast<std::uint64_t>(position) > bytes_.size()) {
            return false;
        }
        position_ = static_cast<std::uint64_t>(position);
        return true;
    }

    void set_position(std::uint64_t position) { position_ = position; }

    bool fail_tell = false;
    bool fail_seek = false;
    int reads = 0;

private:
    std::string bytes_;
    std::uint64_t chunk_;
    std::uint64_t fail_at_;
    std::uint64_t position_ = 0;
};

class ChunkedWriter : public StreamWriter {
public:
    // Takes at most `chunk` bytes per call and `capacity` in all; once full it
    // returns `when_full` (0 or -1).
    explicit ChunkedWriter(std::uint64_t chunk, std::uint64_t capacity = UINT64_MAX,
                           std::int64_t when_full = -1)
        : chunk_(chunk), capacity_(capacity), when_full_(when_full) {}

    std::int64_t write(const void* buffer, std::uint64_t size) override {
        ++writes;
        if (bytes.size() >= capacity_) return when_full_;
        const std::uint64_t n = std::min({size, chunk_, capacity_ - bytes.size()});
        bytes.append(static_cast<const char*>(buffer), n);
        return static_cast<std::int64_t>(n);
    }

    std::string bytes;
    int writes = 0;

private:
    std::uint64_t chunk_;
    std::uint64_t capacity_;
    std::int64_t when_full_;
};

// Eight little-endian bytes.
inline std::string length_header(std::uint64_t length) {
    std::string header(8, '\0');
    for (int i = 0; i < 8; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
    return header;
}

}  // namespace sorn::framework::test
