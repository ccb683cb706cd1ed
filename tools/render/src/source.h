#pragma once
// Where a render's samples come from: a file (or standard input), the
// built-in demo clip made in memory, or a whole input kept in a temporary
// file for the loudness search's many renders of an input that can be read
// only once. Memory never grows with the input's length.
//
// Threads: a source belongs to one thread at a time; a render reads it on a
// thread of its own, and the owner asks error() once that thread has ended.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    DemoSource() : DemoSource(std::make_shared<const tools::DemoClip>(tools::make_demo_clip())) {}
    // A clip composed once, read by every render of it.
    explicit DemoSource(std::shared_ptr<const tools::DemoClip> clip) : clip_(std::move(clip)) {}
    std::int64_t frames() const override { return static_cast<std::int64_t>(clip_->left.size()); }
    int channels() const override { return 2; }
    int sample_rate() const override { return static_cast<int>(clip_->sample_rate); }
    // As if it came from a 32-bit float WAV file.
    tools::FileFormat format() const override;
    std::size_t read(float* interleaved, std::size_t frames) override;
    [[nodiscard]] const std::shared_ptr<const tools::DemoClip>& clip() const { return clip_; }

private:
    std::shared_ptr<const tools::DemoClip> clip_;
    std::size_t position_ = 0;
};

// A whole input read once into an unlinked temporary file (in TMPDIR, or
// /tmp; a TMPDIR that is no folder is an error) as 32-bit floats, the
// samples a render reads: standard input, for the many renders of a
// search. It answers for the input it was read from: its length, header
// and decoder error. Throws tools::FileError when the file cannot be made
// or filled; it is gone once the spool is.
class Spool {
public:
    explicit Spool(Source& from);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    [[nodiscard]] std::int64_t frames() const { return frames_; }
    [[nodiscard]] std::int64_t declared_frames() const { return declared_; }
    [[nodiscard]] int channels() const { return channels_; }
    [[nodiscard]] int sample_rate() const { return rate_; }
    [[nodiscard]] tools::FileFormat format() const { return format_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] std::optional<std::uint64_t> stale_data_size() const { return stale_size_; }
    [[nodiscard]] std::size_t partial_frame_bytes() const { return partial_bytes_; }
    // Frames from `frame` on; any thread, each reading where it likes.
    std::size_t read_at(std::int64_t frame, float* interleaved, std::size_t frames) const;

private:
    int fd_ = -1;
    int channels_;
    int rate_;
    tools::FileFormat format_;
    std::int64_t frames_ = 0;
    std::int64_t declared_ = 0;
    std::string error_;
    std::optional<std::uint64_t> stale_size_;
    std::size_t partial_bytes_ = 0;
};

// One reading of a spool from its start.
class SpoolSource final : public Source {
public:
    explicit SpoolSource(std::shared_ptr<const Spool> spool) : spool_(std::move(spool)) {}
    std::int64_t frames() const override { return spool_->frames(); }
    std::int64_t declared_frames() const override { return spool_->declared_frames(); }
    int channels() const override { return spool_->channels(); }
    int sample_rate() const override { return spool_->sample_rate(); }
    tools::FileFormat format() const override { return spool_->format(); }
    std::size_t read(float* interleaved, std::size_t frames) override;
    std::string error() const override { return spool_->error(); }
    std::optional<std::uint64_t> stale_data_size() const override {
        return spool_->stale_data_size();
    }
    std::size_t partial_frame_bytes() const override { return spool_->partial_frame_bytes(); }

private:
    std::shared_ptr<const Spool> spool_;
    std::int64_t position_ = 0;
};

// The same input afresh, from its first frame, for each render; callable
// from any thread.
using Reopen = std::function<std::unique_ptr<Source>()>;

// For the input `first` was opened from (a path, "-" or empty for the
// demo): a regular file is opened again, the demo's clip shared, and
// standard input kept in a spool (read from `first`, which is used up).
Reopen reopener(const std::string& input, Source& first);

}  // namespace sorn::render
