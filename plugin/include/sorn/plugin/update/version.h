#pragma once
// Version texts as the update notifier reads them: one to four dot-separated
// unsigned 64-bit decimal parts ("0.1.2", "+1.007"). Pure functions, any thread;
// parsing allocates a small vector.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorn::plugin::update {

// The running plug-in's own version.
inline constexpr std::string_view kRunningVersion = SORN_VERSION_TEXT;

// `text` without surrounding ASCII whitespace.
std::string_view trim_whitespace(std::string_view text);

// The parts of a usable version, or nothing. Surrounding whitespace is ignored;
// each part may carry a leading "+" and any number of leading zeros, but must
// have at least one digit and fit in 64 bits.
std::optional<std::vector<std::uint64_t>> split_version(std::string_view text);

// True when `latest` is usable and newer than `running`; the shorter version
// counts as padded with zero parts ("0.1.2.0" equals "0.1.2"). An unusable
// `running` never makes anything newer.
bool is_newer_version(std::string_view latest, std::string_view running);

}  // namespace sorn::plugin::update
