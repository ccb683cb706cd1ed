/*
 * Logs each set before applying it; the entry is matched by the address of the const Param, so one
 * outside the set is recorded but stored nowhere.
 */
#include "recording_setter.h"

namespace sorn::test {

void RecordingSetter::set_normalized(const framework::Param& p, float v) {
    calls.push_back({Kind::set, &p, v});
    for (const auto& entry : params_.entries()) {
        if (entry.param == &p) entry.param->set_normalized(v);
    }
}

void RecordingSetter::set_plain(const framework::Param& p, float plain) {
    calls.push_back({Kind::set, &p, p.plain_to_normalized(plain)});
    for (const auto& entry : params_.entries()) {
        if (entry.param == &p) entry.param->set_plain(plain);
    }
}

}  // namespace sorn::test
