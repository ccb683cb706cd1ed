/*
 * Finds a parameter's position in the entry list by numeric id, string id or address. The
 * constructor hashes the string ids and keeps the hashes sorted beside a parallel array of
 * original positions, so id lookups are binary searches.
 */
#include "sorn/framework/params/param_index.h"

#include <algorithm>
#include <numeric>

namespace sorn::framework {

ParamIndex::ParamIndex(std::span<const ParamEntry> entries) : entries_(entries) {
    ids_.reserve(entries.size());
    for (const ParamEntry& entry : entries) {
        ids_.push_back(param_hash(entry.id));
    }
    sorted_indices_.resize(entries.size());
    std::iota(sorted_indices_.begin(), sorted_indices_.end(), 0u);
    // Hashes 30, 10, 20 give positions 1, 2, 0. The stable sort keeps entries with equal hashes in
    // list order, so the numeric lookup returns the earliest of them.
    std::stable_sort(sorted_indices_.begin(), sorted_indices_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return ids_[a] < ids_[b]; });
    sorted_ids_.reserve(entries.size());
    for (std::uint32_t index : sorted_indices_) {
        sorted_ids_.push_back(ids_[index]);
    }
}

std::optional<std::size_t> ParamIndex::find(std::uint32_t numeric_id) const noexcept {
    const auto it = std::lower_bound(sorted_ids_.begin(), sorted_ids_.end(), numeric_id);
    if (it == sorted_ids_.end() || *it != numeric_id) {
        return std::nullopt;
    }
    return sorted_indices_[static_cast<std::size_t>(it - sorted_ids_.begin())];
}

std::optional<std::size_t> ParamIndex::find(std::string_view string_id) const noexcept {
    const auto [first, last] =
        std::equal_range(sorted_ids_.begin(), sorted_ids_.end(), param_hash(string_id));
    // Different strings can share a hash, so each entry in the run is compared by its real id.
    for (auto it = first; it != last; ++it) {
        const std::size_t index =
            sorted_indices_[static_cast<std::size_t>(it - sorted_ids_.begin())];
        if (entries_[index].id == string_id) {
            return index;
        }
    }
    return std::nullopt;
}

// Compares addresses, so an equal but separate object is not found.
std::optional<std::size_t> ParamIndex::find(const Param& param) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].param == &param) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace sorn::framework
