#pragma once
// A product's parameter table: each parameter once, in the order hosts list
// them, built from one list of the product's parameters.

#include <array>
#include <cstddef>
#include <string_view>

#include "sorn/framework/params/param.h"

namespace sorn::framework {

struct ParamEntry {
    std::string_view id;  // the parameter's own string id
    Param* param;
    std::string_view group;  // empty: top level
};

// The table of `params` in the order given, all at the top level. N is the
// count the product declares, so a parameter left out of the list (or one
// too many) fails to compile.
template <std::size_t N, class... P>
[[nodiscard]] std::array<ParamEntry, N> entry_table(P&... params) {
    static_assert(sizeof...(P) == N, "the entry table lists every declared parameter once");
    return {{ParamEntry{params.id(), &params, ""}...}};
}

}  // namespace sorn::framework
