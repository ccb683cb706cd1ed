#pragma once
// The host's side of the editor's gestures in sorn-preview: no automation to
// record, so a value set is simply applied to the parameter.

#include "sorn/framework/params/param.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::preview {

class PreviewSetter final : public framework::ParamSetter {
public:
    explicit PreviewSetter(plugin::ParameterSet& params) : params_(params) {}
    void begin_edit(const framework::Param&) override {}
    void set_normalized(const framework::Param& param, float normalized) override;
    void set_plain(const framework::Param& param, float plain) override;
    void end_edit(const framework::Param&) override {}

private:
    plugin::ParameterSet& params_;
};

}  // namespace sorn::preview
