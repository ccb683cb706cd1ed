#pragma once
// The product's parameters under their VST3 numeric ids: lookup by id and the
// parameter information rows. Built once per instance (allocates); lookups
// are lock-free reads of immutable data, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::framework::vst3 {

class ParamTable {
public:
    explicit ParamTable(std::span<const ParamEntry> entries);

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] Param* find(Steinberg::Vst::ParamID id) const noexcept;
    [[nodiscard]] const Param* at(std::size_t index) const noexcept { return entries_[index].param; }
    // The id of a parameter of this table; 0xffffffff when it is not one.
    [[nodiscard]] Steinberg::Vst::ParamID id_of(const Param& param) const noexcept;

    // The host's information row for the parameter at `index` (< size()).
    void fill_info(std::size_t index, Steinberg::Vst::ParameterInfo& info) const noexcept;

private:
    std::span<const ParamEntry> entries_;
    // (id, index into entries_), sorted by id for binary search.
    std::vector<std::pair<Steinberg::Vst::ParamID, std::size_t>> by_id_;
};

}  // namespace sorn::framework::vst3
