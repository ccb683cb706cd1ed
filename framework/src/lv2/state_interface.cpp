// The LV2 state interface: the same JSON the other formats save, stored as
// one atom:String property under the product's state key (the string's
// terminating zero is the atom's framing, as CLAP's length prefix is). A
// state without that property (port values only) restores nothing here.
#include <new>
#include <string>
#include <string_view>

#include "lv2_plugin.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/state/state_stream.h"

namespace sorn::framework::lv2 {

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) const {
    if (store == nullptr || map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    try {
        const std::string json = core_.state_json();
        const LV2_State_Status status =
            store(handle, state_key_, json.c_str(), json.size() + 1, string_type_,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        if (status != LV2_STATE_SUCCESS) {
            log_error(kFrameworkLogTarget, "Failed to save state: the host refused the property");
            return status;
        }
        log_state_saved(json.size());
        return LV2_STATE_SUCCESS;
    } catch (const std::bad_alloc&) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (retrieve == nullptr || map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    LV2_URID type = 0;
    std::uint32_t flags = 0;
    const void* value = retrieve(handle, state_key_, &size, &type, &flags);
    if (value == nullptr) {
        // A preset or a host's default state holds port values only: those
        // are the host's to set, and nothing of ours changes.
        return LV2_STATE_SUCCESS;
    }
    if (type != string_type_) {
        log_error(kFrameworkLogTarget, "Failed to load state: the property is not a string");
        return LV2_STATE_ERR_BAD_TYPE;
    }
    if (size > kMaxStateLength + 1) {
        log_error(kFrameworkLogTarget, std::string(state_messages::kMalformedLength));
        return LV2_STATE_ERR_UNKNOWN;
    }
    std::string_view json(static_cast<const char*>(value), size);
    if (!json.empty() && json.back() == '\0') json.remove_suffix(1);
    try {
        return core_.load_state_json(json) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
    } catch (const std::bad_alloc&) {
        log_error(kFrameworkLogTarget, std::string(state_messages::kAllocationFailed));
        return LV2_STATE_ERR_UNKNOWN;
    }
}

}  // namespace sorn::framework::lv2
