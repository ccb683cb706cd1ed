#pragma once
// Parameters looked up by numeric id, string id or object: the one lookup
// the instance core and a product's parameter set share. Built once from the
// product's entry table (allocates); every lookup is allocation-free and
// lock-free, safe on any thread, the audio thread included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sorn/framework/params/param_entry.h"

namespace sorn::framework {

class ParamIndex {
public:
    // Keeps a view of `entries`, which must outlive the index.
    explicit ParamIndex(std::span<const ParamEntry> entries);

    // The numeric id hosts see for the entry at `index`: param_hash of its string id.
    [[nodiscard]] std::uint32_t numeric_id(std::size_t index) const noexcept { return ids_[index]; }

    // The entry index of a numeric id; of two string ids sharing a hash, the
    // one listed first.
    [[nodiscard]] std::optional<std::size_t> find(std::uint32_t numeric_id) const noexcept;
    // The entry index of exactly this string id, hash collisions included.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view string_id) const noexcept;
    // The entry index of this parameter object; nullopt for a foreign one.
    [[nodiscard]] std::optional<std::size_t> find(const Param& param) const noexcept;

private:
    std::span<const ParamEntry> entries_;
    std::vector<std::uint32_t> ids_;             // by entry index
    std::vector<std::uint32_t> sorted_ids_;      // ascending; ties in entry order
    std::vector<std::uint32_t> sorted_indices_;  // the entry index of each
};

}  // namespace sorn::framework
