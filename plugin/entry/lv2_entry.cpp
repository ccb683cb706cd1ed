// The LV2 entry points: Sorn handed to the framework's LV2 wrapper.
#include "entry_export.h"
#include "lv2_product.h"

namespace lv2 = sorn::framework::lv2;

extern "C" {

SORN_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return lv2::plugin_descriptor(sorn::plugin::kLv2Product, index);
}

SORN_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return lv2::ui_descriptor(sorn::plugin::kLv2Product, index);
}

}  // extern "C"
