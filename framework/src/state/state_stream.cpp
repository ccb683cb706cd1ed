/*
 * Moves saved state, a JSON text, between memory and a stream in two framings. The length-prefixed
 * form puts an eight-byte length before the text and loops over partial transfers, while the plain
 * form takes everything from the current position to the end of the stream and expects one call to
 * move it all. Failures log one error and come back as false or an empty optional, so a caller
 * never sees a half-read header or a partly filled plain state.
 */
#include "sorn/framework/state/state_stream.h"

#include <array>
#include <limits>
#include <memory>
#include <new>

#include "sorn/framework/log/logger.h"

namespace sorn::framework {

namespace {

void fail(std::string_view message) {
    log_error(kFrameworkLogTarget, message);
}

// Repeats partial writes; false when the stream stops taking bytes or claims
// more than it was offered.
bool write_all(StreamWriter& stream, const char* data, std::uint64_t size) {
    while (size > 0) {
        const std::int64_t taken = stream.write(data, size);
        // The sign is tested before the cast, because a negative count would become a huge
        // unsigned one. A count above size would make the subtraction below wrap around.
        if (taken <= 0 || static_cast<std::uint64_t>(taken) > size) return false;
        data += taken;
        size -= static_cast<std::uint64_t>(taken);
    }
    return true;
}

// Uninitialised on purpose: a length near the limit must not touch hundreds
// of megabytes before the stream has delivered them.
std::unique_ptr<char[]> allocate(std::uint64_t size) {
    // With nothrow a failed allocation gives a null pointer, which both readers test, instead of
    // an exception.
    return std::unique_ptr<char[]>(new (std::nothrow) char[size > 0 ? size : 1]);
}

}  // namespace

bool write_length_prefixed_state(StreamWriter& stream, std::string_view json) {
    std::array<char, 8> header{};
    const std::uint64_t length = json.size();
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Lowest byte first, whatever the machine's own byte order: a length of 300 (0x012C) is
        // written as 2C 01 and six zero bytes.
        header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    if (!write_all(stream, header.data(), header.size())) {
        fail(state_messages::kLengthWriteFailed);
        return false;
    }
    if (!write_all(stream, json.data(), json.size())) {
        fail(state_messages::kBufferWriteFailed);
        return false;
    }
    log_state_saved(json.size());
    return true;
}

std::optional<std::string> read_length_prefixed_state(StreamReader& stream) {
    std::array<unsigned char, 8> header{};
    std::uint64_t got = 0;
    while (got < header.size()) {
        const std::uint64_t wanted = header.size() - got;
        const std::int64_t count = stream.read(header.data() + got, wanted);
        // The header may arrive in pieces, but a stream that ends inside it is an error, since
        // part of a length means nothing.
        if (count <= 0 || static_cast<std::uint64_t>(count) > wanted) {
            fail(state_messages::kLengthReadFailed);
            return std::nullopt;
        }
        got += static_cast<std::uint64_t>(count);
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        // Widened before the shift: an unsigned char would promote to int, too narrow for shifts
        // of 32 and more.
        length |= std::uint64_t{header[i]} << (8 * i);
    }
    // Checked before allocating, so a corrupt header cannot ask for an arbitrary amount of memory.
    if (length > kMaxStateLength) {
        fail(state_messages::kMalformedLength);
        return std::nullopt;
    }

    const std::unique_ptr<char[]> buffer = allocate(length);
    if (!buffer) {
        fail(state_messages::kAllocationFailed);
        return std::nullopt;
    }
    std::uint64_t filled = 0;
    while (filled < length) {
        const std::uint64_t wanted = length - filled;
        const std::int64_t count = stream.read(buffer.get() + filled, wanted);
        if (count == 0) break;  // end of stream: use what came
        if (count < 0 || static_cast<std::uint64_t>(count) > wanted) {
            fail(state_messages::kBufferReadFailed);
            return std::nullopt;
        }
        filled += static_cast<std::uint64_t>(count);
    }
    // Uses filled, not length, as the bytes after it were never written. A header of 100 with 60
    // bytes behind it yields a 60-byte string.
    return std::string(buffer.get(), filled);
}

bool write_plain_state(StreamWriter& stream, std::string_view json) {
    if (!json.empty()) {
        // One call without a retry: a partial write counts as failure here.
        const std::int64_t taken = stream.write(json.data(), json.size());
        if (taken < 0 || static_cast<std::uint64_t>(taken) != json.size()) {
            fail(state_messages::kBufferWriteFailed);
            return false;
        }
    }
    log_state_saved(json.size());
    return true;
}

std::optional<std::string> read_plain_state(SeekableStreamReader& stream) {
    const std::optional<std::int64_t> start = stream.tell();
    const std::optional<std::int64_t> end = start ? stream.seek_to_end() : std::nullopt;
    // The order matters: both optionals are tested before they are dereferenced, and the seek back
    // to start must succeed before anything is read. With start 16 and end 116, size is 100.
    if (!start || !end || !stream.seek_to(*start) || *end < *start ||
        *end - *start > std::numeric_limits<std::int32_t>::max()) {
        fail(state_messages::kStreamSizeFailed);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(*end - *start);
    const std::unique_ptr<char[]> buffer = allocate(size);
    if (!buffer) {
        fail(state_messages::kAllocationFailed);
        return std::nullopt;
    }
    if (size > 0) {
        const std::int64_t count = stream.read(buffer.get(), size);
        if (count < 0 || static_cast<std::uint64_t>(count) != size) {
            fail(state_messages::kShortRead);
            return std::nullopt;
        }
    }
    return std::string(buffer.get(), size);
}

void log_state_saved(std::size_t json_bytes) {
    // The level is tested first so that no message is built when trace is off.
    if (log_enabled(LogLevel::trace)) {
        log_message(LogLevel::trace, kFrameworkLogTarget,
                    "Saved state (" + std::to_string(json_bytes) + " bytes)");
    }
}

void log_state_loaded(std::size_t json_bytes) {
    if (log_enabled(LogLevel::trace)) {
        log_message(LogLevel::trace, kFrameworkLogTarget,
                    "Loaded state (" + std::to_string(json_bytes) + " bytes)");
    }
}

}  // namespace sorn::framework
