#pragma once
// Where a render's samples come from: a file (or standard input), the
// built-in demo clip made in memory, or a whole input held in memory for the
// loudness search's many renders.
//
// Threads: a source belongs to one thread at a time; a render reads it on a
// thread of its own, and the owner asks error() once that thread has ended.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sorn/tools/audio_file.h"
#include "sorn/tools/demo_signal.h"

namespace sorn::render {

class Source {
public:
    virtual ~Source() = default;
    [[nodiscard]] virtual std::int64_t frames() const = 0;
    [[nodiscard]] virtual std::int64_t declared_frames() const { return frames(); }
    [[nodiscard]] virtual int channels() const = 0;
    [[nodiscard]] virtual int sample_rate() const = 0;
    [[nodiscard]] virtual tools::FileFormat format() const = 0;
    // Up to `frames` interleaved frames; 0 at the end.
    virtual std::size_t read(float* interleaved, std::size_t frames) = 0;
    // What the decoder reported when the reading ended early; empty if nothing.
    [[nodiscard]] virtual std::string error() const { return std::string(); }
    // As the file reader says them (tools::AudioReader), once read() has
    // returned 0: a stale data size read past, and a frame cut off at the end.
    [[nodiscard]] virtual std::optional<std::uint64_t> stale_data_size() const {
        return std::nullopt;
    }
    [[nodiscard]] virtual std::size_t partial_frame_bytes() const { return 0; }
};

class FileSource final : public Source {
public:
    explicit FileSource(const std::string& path) : reader_(path) {}
    std::int64_t frames() const override { return reader_.frames(); }
    std::int64_t declared_frames() const override { return reader_.declared_frames(); }
    int channels() const override { return reader_.channels(); }
    int sample_rate() const override { return reader_.sample_rate(); }
    tools::FileFormat format() const override { return reader_.format(); }
    std::size_t read(float* interleaved, std::size_t frames) override {
        return reader_.read(interleaved, frames);
    }
    std::string error() const override { return reader_.error(); }
    std::optional<std::uint64_t> stale_data_size() const override {
        return reader_.stale_data_size();
    }
    std::size_t partial_frame_bytes() const override { return reader_.partial_frame_bytes(); }

private:
    tools::AudioReader reader_;
};

class DemoSource final : public Source {
public:
    DemoSource() : clip_(tools::make_demo_clip()) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(clip_.left.size()); }
    int channels() const override { return 2; }
    int sample_rate() const override { return static_cast<int>(clip_.sample_rate); }
    // As if it came from a 32-bit float WAV file.
    tools::FileFormat format() const override;
    std::size_t read(float* interleaved, std::size_t frames) override;

private:
    tools::DemoClip clip_;
    std::size_t position_ = 0;
};

// A whole input held in memory. It answers for the file it was read from:
// its length, header and decoder error.
class MemorySource final : public Source {
public:
    explicit MemorySource(Source& from);
    std::int64_t frames() const override {
        return static_cast<std::int64_t>(samples_.size() / static_cast<std::size_t>(channels_));
    }
    std::int64_t declared_frames() const override { return declared_; }
    int channels() const override { return channels_; }
    int sample_rate() const override { return rate_; }
    tools::FileFormat format() const override { return format_; }
    std::size_t read(float* interleaved, std::size_t frames) override;
    std::string error() const override { return error_; }
    std::optional<std::uint64_t> stale_data_size() const override { return stale_size_; }
    std::size_t partial_frame_bytes() const override { return partial_bytes_; }
    void rewind() { position_ = 0; }

private:
    int channels_;
    int rate_;
    tools::FileFormat format_;
    std::int64_t declared_;
    std::vector<float> samples_;
    std::string error_;
    std::optional<std::uint64_t> stale_size_;
    std::size_t partial_bytes_ = 0;
    std::size_t position_ = 0;
};

}  // namespace sorn::render
