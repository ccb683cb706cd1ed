#pragma once
// One Sorn instance: parameters first, then the processor that shares them,
// then the editor (when its maker gives one) that shares both the parameters
// and the processor's meter exchange. The editor lives as long as the
// instance so its history survives its windows. Built on the main thread
// (allocates).
//
// The framework sees it as a PluginInstance; a tool that drives an instance
// itself builds one here and keeps the typed parts, then hands it to an
// InstanceCore.

#include <memory>

#include "sorn/framework/plugin/description.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/processor/processor.h"

namespace sorn::plugin {

class SornInstance final : public framework::PluginInstance {
public:
    // make_editor may be null: no editor.
    explicit SornInstance(EditorMaker make_editor);
    ~SornInstance() override;

    framework::PluginParams& params() override { return *params_; }
    framework::AudioProcessor& processor() override { return processor_; }
    framework::Editor* editor() override { return editor_.get(); }

    [[nodiscard]] ParameterSet& parameter_set() noexcept { return *params_; }
    [[nodiscard]] Processor& sorn_processor() noexcept { return processor_; }

private:
    std::shared_ptr<ParameterSet> params_;
    Processor processor_;
    std::unique_ptr<framework::Editor> editor_;
};

}  // namespace sorn::plugin
