#pragma once
// A host's IBStream as the framework's state streams. Main thread, like the
// state calls that use it.

#include "pluginterfaces/base/ibstream.h"
#include "sorn/framework/state/state_stream.h"

namespace sorn::framework::vst3 {

class StreamAdapter final : public SeekableStreamReader, public StreamWriter {
public:
    explicit StreamAdapter(Steinberg::IBStream& stream) : stream_(stream) {}

    std::int64_t read(void* buffer, std::uint64_t size) override;
    std::int64_t write(const void* buffer, std::uint64_t size) override;
    std::optional<std::int64_t> tell() override;
    std::optional<std::int64_t> seek_to_end() override;
    bool seek_to(std::int64_t position) override;

private:
    Steinberg::IBStream& stream_;
};

}  // namespace sorn::framework::vst3
