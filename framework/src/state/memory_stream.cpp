/*
 * Reads saved state from memory, accepting either bare JSON text or JSON behind an 8-byte
 * little-endian length.
 */
#include "sorn/framework/state/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace sorn::framework {

std::int64_t MemoryStreamReader::read(void* buffer, std::uint64_t size) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining()));
    if (count < size) {
        ran_out_ = true;
    }
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
    }
    return static_cast<std::int64_t>(count);
}

std::optional<std::string> stored_state_json(std::string_view bytes) {
    std::uint64_t length = 0;
    // An exact length match outranks a leading brace, because a length can look like one: 123
    // bytes of JSON get a prefix whose first byte is 0x7B, which is '{'.
    const bool framed_exactly = [&] {
        if (bytes.size() < 8) {
            return false;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            length |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        }
        return length == bytes.size() - 8;
    }();
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    if (!framed_exactly && first != std::string_view::npos && bytes[first] == '{') {
        return std::string(bytes);
    }
    MemoryStreamReader stream(bytes);
    std::optional<std::string> json = read_length_prefixed_state(stream);
    // Bytes left over after the framed state are refused just as a short read is.
    if (!json || stream.remaining() != 0 || stream.ran_out()) {
        return std::nullopt;
    }
    return json;
}

}  // namespace sorn::framework
