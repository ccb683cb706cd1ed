#pragma once
// A StreamReader over bytes held in memory: a host's state stream kept in a
// file reads through the same framing code as the host's own stream. Reads
// never allocate; the bytes must outlive the reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The JSON of a saved state held whole in memory, as a file stores it, in
// either framing. The first byte that is not whitespace decides: '{' is the
// plain JSON, anything else the length-prefixed framing, whose length must
// name the rest of the bytes exactly. Bytes whose first eight name exactly
// the rest are length-prefixed even when that length's low byte reads '{'
// (a 123-byte JSON, or 379, ...): plain JSON text never reads as such a
// length. nullopt when the length-prefixed framing does not hold; a
// malformed length is logged as read_length_prefixed_state logs it.
[[nodiscard]] std::optional<std::string> stored_state_json(std::string_view bytes);

}  // namespace sorn::framework
