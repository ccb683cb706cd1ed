/*
 * Maps parameter entries to hashed numeric ids and back. The constructor hashes each entry's id
 * into a sorted index, which find searches by bisection, while id_of walks the entries by address.
 * The table keeps a view of the entries, not a copy, so their array must outlive it.
 */
#include "param_table.h"

#include <algorithm>

#include "strings.h"

namespace sorn::framework::vst3 {

using Steinberg::Vst::ParamID;

ParamTable::ParamTable(std::span<const ParamEntry> entries) : entries_(entries) {
    by_id_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        by_id_.emplace_back(param_hash(entries[i].id), i);
    }
    // Pairs sort by id and then by index, so if two entries had the same hash, find would return
    // the earlier one.
    std::sort(by_id_.begin(), by_id_.end());
}

Param* ParamTable::find(ParamID id) const noexcept {
    const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                     [](const auto& row, ParamID key) { return row.first < key; });
    // lower_bound stops at the first id not below the one asked for, so an unknown id is told
    // apart only by the equality test.
    return it != by_id_.end() && it->first == id ? entries_[it->second].param : nullptr;
}

ParamID ParamTable::id_of(const Param& param) const noexcept {
    for (const ParamEntry& entry : entries_) {
        if (entry.param == &param) {
            return param_hash(entry.id);
        }
    }
    return 0xffffffffu;
}

void ParamTable::fill_info(std::size_t index, Steinberg::Vst::ParameterInfo& info) const noexcept {
    using Steinberg::Vst::ParameterInfo;
    const ParamEntry& entry = entries_[index];
    const Param& param = *entry.param;
    info = ParameterInfo{};
    info.id = param_hash(entry.id);
    copy_utf16(info.title, param.name());
    copy_utf16(info.shortTitle, param.name());
    copy_utf16(info.units, param.unit());
    info.stepCount = static_cast<Steinberg::int32>(param.step_count());
    info.defaultNormalizedValue = static_cast<double>(param.default_normalized());
    info.unitId = Steinberg::Vst::kRootUnitId;
    const ParamFlags flags = param.flags();
    info.flags = (flags.automatable ? ParameterInfo::kCanAutomate : 0) |
                 (flags.bypass ? ParameterInfo::kIsBypass : 0);
}

}  // namespace sorn::framework::vst3
