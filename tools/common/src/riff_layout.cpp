/*
 * Finds the audio in a RIFF WAVE or RF64 header by stepping from chunk to chunk, noting the frame
 * size and the 64-bit length on the way and stopping at the data chunk. It keeps no state between
 * calls, so a caller short of bytes calls again with a longer head.
 */
#include "riff_layout.h"

#include <cstring>

namespace sorn::tools {

namespace {

// Each byte is widened before its shift: a top byte of 0x80 or more would not fit a signed int
// once moved up by 24.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

}  // namespace

RiffParse parse_riff(const unsigned char* head, std::size_t n, RiffLayout& layout) {
    if (n < 12) {
        // Under four bytes nothing can be ruled out yet; from four on, a wrong id settles it at
        // once.
        const bool may_be =
            (n < 4 || std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0);
        return may_be ? RiffParse::NeedMore : RiffParse::NotRiff;
    }
    // Clears what an earlier call on a shorter head left behind.
    layout = RiffLayout{};
    layout.rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!layout.rf64 && std::memcmp(head, "RIFF", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return RiffParse::NotRiff;
    }
    bool have_format = false;
    // A 64-bit position, since a chunk may claim nearly 4 GiB and a 32-bit sum would wrap back
    // into the head.
    for (std::uint64_t at = 12; at + 8 <= n;) {
        const unsigned char* chunk = head + at;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (at + 8 + 14 > n) {
                return RiffParse::NeedMore;
            }
            // Block align is the 16-bit field at bytes 12 and 13 of the format chunk's body, hence
            // the 14 bytes required above.
            layout.block_align = static_cast<std::uint32_t>(chunk[8 + 12]) |
                                 static_cast<std::uint32_t>(chunk[8 + 13]) << 8;
            have_format = true;
        } else if (std::memcmp(chunk, "ds64", 4) == 0) {
            if (at + 8 + 16 > n) {
                return RiffParse::NeedMore;
            }
            layout.ds64_data_size = le64(chunk + 8 + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.size_field_offset = at + 4;
            layout.size_field = size;
            layout.data_offset = at + 8;
            // The format chunk comes first in every file libsndfile reads.
            return have_format ? RiffParse::Found : RiffParse::NotRiff;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
    }
    return RiffParse::NeedMore;
}

bool looks_like_chunk_header(const unsigned char* p, std::uint64_t remaining) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7e) {
            return false;
        }
    }
    return le32(p + 4) <= remaining;
}

}  // namespace sorn::tools
