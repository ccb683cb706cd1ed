#pragma once
// A StreamReader over bytes held in memory: a host's state stream kept in a
// file reads through the same framing code as the host's own stream. Reads
// never allocate; the bytes must outlive the reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sorn/framework/state/state_stream.h"

namespace sorn::framework {

class MemoryStreamReader final : public StreamReader {
public:
    explicit MemoryStreamReader(std::string_view bytes) noexcept : bytes_(bytes) {}

    std::int64_t read(void* buffer, std::uint64_t size) override;

    [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - position_; }
    // True once a read asked for more than was left: the framing promised
    // bytes the stream does not hold.
    [[nodiscard]] bool ran_out() const noexcept { return ran_out_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    bool ran_out_ = false;
};

}  // namespace sorn::framework
