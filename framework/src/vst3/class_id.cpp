/*
 * Converts a class id to the byte order used in memory, and copies or compares ids as sixteen raw
 * bytes.
 */
#include "class_id.h"

#include <cstring>
#include <utility>

namespace sorn::framework::vst3 {

std::array<char, 16> class_id_in_memory(const std::array<char, 16>& written) noexcept {
    std::array<char, 16> bytes = written;
#ifdef _WIN32
    // Reverses groups of 4, 2 and 2 bytes: 00 01 02 03 becomes 03 02 01 00. Bytes 8 to 15 stay
    // put.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
#endif
    return bytes;
}

void copy_tuid(Steinberg::TUID& out, const std::array<char, 16>& bytes) noexcept {
    std::memcpy(out, bytes.data(), sizeof(Steinberg::TUID));
}

bool tuid_equals(const Steinberg::TUID id, const std::array<char, 16>& bytes) noexcept {
    return id != nullptr && std::memcmp(id, bytes.data(), sizeof(Steinberg::TUID)) == 0;
}

}  // namespace sorn::framework::vst3
