#pragma once
// Moving saved-state JSON through a host's byte stream, in the two framings
// hosts use:
//   length-prefixed: an 8-byte little-endian unsigned length, then the JSON
//                    (a 477-byte JSON is stored as 485 bytes)
//   plain:           the JSON alone, from the stream's position to its end
//
// Each host stream adapts to StreamReader / StreamWriter in a few lines:
// read and write mirror the common C stream calls (count, 0 at the end, -1
// on error).
//
// Failures are logged at error level under kFrameworkLogTarget with the
// messages below and reported as false / nullopt. Successful writes log the
// trace line "Saved state (<n> bytes)" with the JSON's length; the code that
// applies a loaded state calls log_state_loaded once it has applied it.
//
// All of this allocates and runs on the host's main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorn::framework {

class StreamReader {
public:
    virtual ~StreamReader() = default;
    // Reads up to `size` bytes into `buffer`: the count read (at most size),
    // 0 at the end of the stream, -1 on error.
    virtual std::int64_t read(void* buffer, std::uint64_t size) = 0;
};

class StreamWriter {
public:
    virtual ~StreamWriter() = default;
    // Writes up to `size` bytes: the count taken (at most size), 0 or -1 when
    // the stream takes nothing more.
    virtual std::int64_t write(const void* buffer, std::uint64_t size) = 0;
};

// A reader that can also report and move its position (byte offsets from
// the stream's start).
class SeekableStreamReader : public StreamReader {
public:
    [[nodiscard]] virtual std::optional<std::int64_t> tell() = 0;
    // Moves to the end; the new position, or nullopt on failure.
    [[nodiscard]] virtual std::optional<std::int64_t> seek_to_end() = 0;
    virtual bool seek_to(std::int64_t position) = 0;
};

// Longest accepted length-prefixed state: 256 MiB.
inline constexpr std::uint64_t kMaxStateLength = 268435456;

namespace state_messages {
inline constexpr std::string_view kLengthReadFailed =
    "Failed to load state: Error or end of stream while reading the state length";
inline constexpr std::string_view kMalformedLength = "Failed to load state: Malformed length";
inline constexpr std::string_view kAllocationFailed =
    "Failed to load state: Failed to allocate buffer for state stream";
inline constexpr std::string_view kBufferReadFailed =
    "Failed to load state: Error while reading the state buffer";
inline constexpr std::string_view kStreamSizeFailed =
    "Failed to load state: Could not determine the size of the state stream";
inline constexpr std::string_view kShortRead =
    "Failed to load state: The stream returned fewer bytes than its size";
inline constexpr std::string_view kLengthWriteFailed =
    "Failed to save state: Error or end of stream while writing the state length";
inline constexpr std::string_view kBufferWriteFailed =
    "Failed to save state: Error or end of stream while writing the state buffer";
}  // namespace state_messages

// Writes the length, then the JSON, each repeated over partial writes until
// every byte is taken. false (logged) when the stream stops taking bytes.
bool write_length_prefixed_state(StreamWriter& stream, std::string_view json);

// Reads the 8-byte length (over partial reads), checks it against
// kMaxStateLength, then reads the body until the length is reached or the
// stream ends; a body cut short by the end of the stream is returned as far
// as it goes. nullopt (logged) on an error or a bad length.
[[nodiscard]] std::optional<std::string> read_length_prefixed_state(StreamReader& stream);

// Writes the JSON in one call. false (logged) when the stream takes fewer
// bytes than offered.
bool write_plain_state(StreamWriter& stream, std::string_view json);

// Learns the size from the current position to the end (tell, seek to end,
// seek back), which must fit a 32-bit signed count, and reads it in one call
// that must return exactly that many bytes. nullopt (logged) otherwise.
[[nodiscard]] std::optional<std::string> read_plain_state(SeekableStreamReader& stream);

// Trace lines "Saved state (<n> bytes)" and "Loaded state (<n> bytes)".
void log_state_saved(std::size_t json_bytes);
void log_state_loaded(std::size_t json_bytes);

}  // namespace sorn::framework
