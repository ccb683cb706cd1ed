#include "preview_setter.h"

namespace sorn::preview {

void PreviewSetter::set_normalized(const framework::Param& param, float normalized) {
    // The editor hands back one of our own parameters; find its writable entry.
    for (const framework::ParamEntry& entry : params_.entries()) {
        if (entry.param == &param) entry.param->set_normalized(normalized);
    }
}

void PreviewSetter::set_plain(const framework::Param& param, float plain) {
    for (const framework::ParamEntry& entry : params_.entries()) {
        if (entry.param == &param) entry.param->set_plain(plain);
    }
}

}  // namespace sorn::preview
