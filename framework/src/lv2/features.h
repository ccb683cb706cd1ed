#pragma once
// The data of the host feature with this URI, or null when the host does not
// offer it. Main or GUI thread (instantiation); allocates nothing.

#include <cstring>

#include <lv2/core/lv2.h>

namespace sorn::framework::lv2 {

inline const void* feature(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    }
    return nullptr;
}

}  // namespace sorn::framework::lv2
