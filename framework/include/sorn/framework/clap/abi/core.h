#pragma once
// The basic types of the CLAP ABI that every other declaration here uses:
// the version record, ids, fixed string sizes, fixed-point time and colour.
// Declared from the published CLAP 1.2.2 ABI; layouts are C layouts.

#include <cstdint>

namespace sorn::framework::clap {

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
using clap_version_t = clap_version;

// The ABI revision this framework speaks.
inline constexpr clap_version_t CLAP_VERSION{1, 2, 2};

// A host built for ABI 1.x can load any 1.y plug-in.
constexpr bool clap_version_is_compatible(const clap_version_t& v) noexcept {
    return v.major >= 1;
}

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

inline constexpr std::uint32_t CLAP_NAME_SIZE = 256;
inline constexpr std::uint32_t CLAP_PATH_SIZE = 1024;

using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

struct clap_color {
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
using clap_color_t = clap_color;

}  // namespace sorn::framework::clap
