#pragma once
// Where the audio of a RIFF WAVE (or RF64) file lies, read from the bytes at
// its start without libsndfile: its data chunk and the size fields that
// announce it, which a writer that could not seek (a pipe) or never finished
// (a recorder killed mid-take) leaves without the true length. Pure parsing;
// no I/O, no allocation.

#include <cstddef>
#include <cstdint>

namespace sorn::tools {

struct RiffLayout {
    bool rf64 = false;
    std::uint32_t block_align = 0;        // bytes per frame, from the format chunk
    std::uint64_t data_offset = 0;        // the audio's first byte
    std::uint64_t size_field_offset = 0;  // the data chunk's 32-bit size field
    std::uint32_t size_field = 0;
    std::uint64_t ds64_data_size = 0;  // RF64: the data size its ds64 chunk gives
    // What the header gives as the audio's length in bytes; false when it
    // does not say (a WAV size field of 0xffffffff, by convention "unknown").
    [[nodiscard]] bool size_known() const { return rf64 || size_field != 0xffffffffu; }
    [[nodiscard]] std::uint64_t data_size() const { return rf64 ? ds64_data_size : size_field; }
};

enum class RiffParse : std::uint8_t {
    NotRiff,   // not a RIFF WAVE or RF64 file
    NeedMore,  // the bytes end before the data chunk's header (and format chunk)
    Found,
};

// Walks the chunks in head[0 .. n) up to the data chunk.
RiffParse parse_riff(const unsigned char* head, std::size_t n, RiffLayout& layout);

// Could the 8 bytes at `p` be a chunk's header: an id of four printable
// characters and a size that fits in the `remaining` bytes after it? Audio
// seldom reads so (silence never does).
bool looks_like_chunk_header(const unsigned char* p, std::uint64_t remaining);

}  // namespace sorn::tools
