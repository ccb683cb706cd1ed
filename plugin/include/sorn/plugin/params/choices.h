#pragma once
// Sorn's five choice types: the chain's four from the DSP and the listen
// source. Each is stored, automated and saved by its variant index alone, so
// variants may never be inserted, removed or moved.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "sorn/dsp/chain_settings.h"

namespace sorn::plugin {

enum class ListenSource : std::uint8_t { Output, Removed };

inline constexpr std::array<std::string_view, 2> kLimiterModeNames{"Saturator", "Residual"};
inline constexpr std::array<std::string_view, 4> kSaturationLawNames{"Tanh", "Soft knee",
                                                                     "Firm knee", "Smooth"};
inline constexpr std::array<std::string_view, 2> kDetectorKindNames{"Peak hold", "Per band"};
inline constexpr std::array<std::string_view, 3> kResidualTopologyNames{"Single", "Series",
                                                                        "Cascade"};
inline constexpr std::array<std::string_view, 2> kListenSourceNames{"Output", "Removed"};

// The variant names of a choice type, in index order.
template <class Choice>
constexpr std::span<const std::string_view> variant_names() noexcept {
    if constexpr (std::is_same_v<Choice, dsp::Mode>) {
        return kLimiterModeNames;
    } else if constexpr (std::is_same_v<Choice, dsp::Law>) {
        return kSaturationLawNames;
    } else if constexpr (std::is_same_v<Choice, dsp::Detector>) {
        return kDetectorKindNames;
    } else if constexpr (std::is_same_v<Choice, dsp::Topology>) {
        return kResidualTopologyNames;
    } else {
        static_assert(std::is_same_v<Choice, ListenSource>);
        return kListenSourceNames;
    }
}

// The variant with this index; an index past the last gives the first variant.
template <class Choice>
constexpr Choice choice_from_index(std::uint32_t index) noexcept {
    return index < variant_names<Choice>().size() ? static_cast<Choice>(index) : Choice{};
}

template <class Choice>
constexpr std::string_view variant_name(Choice choice) noexcept {
    return variant_names<Choice>()[static_cast<std::size_t>(choice)];
}

}  // namespace sorn::plugin
