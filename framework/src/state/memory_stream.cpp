/*
 * Copies bytes from memory at an advancing position, returning a short count and setting ran_out_
 * when a read asks for more than is left.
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

}  // namespace sorn::framework
