#pragma once
// The plug-in's class id as the host sees it in memory. The description gives
// the sixteen bytes as written; Windows hosts read class ids as COM GUIDs, so
// there the first three groups (4, 2 and 2 bytes) are stored byte-reversed.

#include <array>

#include "pluginterfaces/base/funknown.h"

namespace sorn::framework::vst3 {

// `written` in the host's memory order. Pure; any thread.
[[nodiscard]] std::array<char, 16> class_id_in_memory(const std::array<char, 16>& written) noexcept;

void copy_tuid(Steinberg::TUID& out, const std::array<char, 16>& bytes) noexcept;
[[nodiscard]] bool tuid_equals(const Steinberg::TUID id,
                               const std::array<char, 16>& bytes) noexcept;

}  // namespace sorn::framework::vst3
