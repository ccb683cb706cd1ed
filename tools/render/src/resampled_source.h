#pragma once
// Another source's audio at another sample rate, converted by libsoxr in its
// very-high-quality linear-phase mode (passband flat to 91 % of the lower
// Nyquist frequency, 175 dB stopband, no phase change): sorn-render runs
// Sorn at the delivery rate, so the ceiling holds on the samples delivered.
// The first output sample is the first input sample's instant (the filter's
// delay is taken out), and n input frames become round(n * to / from).
//
// Threads: like any source, one thread at a time. Allocates at construction
// and nothing per read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "source.h"

namespace sorn::render {

class ResampledSource final : public Source {
public:
    // Throws tools::FileError, naming `name`, when libsoxr refuses.
    ResampledSource(std::unique_ptr<Source> from, int rate, const std::string& name);
    ~ResampledSource() override;
    ResampledSource(const ResampledSource&) = delete;
    ResampledSource& operator=(const ResampledSource&) = delete;

    std::int64_t frames() const override { return scaled(from_->frames()); }
    std::int64_t declared_frames() const override { return scaled(from_->declared_frames()); }
    int channels() const override { return from_->channels(); }
    int sample_rate() const override { return rate_; }
    tools::FileFormat format() const override { return from_->format(); }
    std::size_t read(float* interleaved, std::size_t frames) override;
    std::string error() const override { return from_->error(); }
    std::optional<std::uint64_t> stale_data_size() const override {
        return from_->stale_data_size();
    }
    std::size_t partial_frame_bytes() const override { return from_->partial_frame_bytes(); }

private:
    [[nodiscard]] std::int64_t scaled(std::int64_t frames) const;

    std::unique_ptr<Source> from_;
    int rate_;
    void* soxr_ = nullptr;  // soxr_t
    std::vector<float> input_;
    std::size_t pending_ = 0;  // frames of input_ not yet taken by the resampler
    std::size_t offered_ = 0;  // where they begin
    bool drained_ = false;     // the input has ended and the tail is flushed
    bool ended_ = false;       // the input has ended
};

}  // namespace sorn::render
