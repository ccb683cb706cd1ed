/*
 * Supplies the one plugin description of the process, wired to the real editor. It is built on the
 * first call and lives until exit, so the returned reference stays valid between calls.
 */
#include "sorn/plugin/module/sorn_description.h"

#include <memory>

#include "sorn/editor/editor.h"
#include "sorn/plugin/instance/identity.h"

namespace sorn::plugin {

namespace {

std::unique_ptr<framework::Editor> make_editor(const std::shared_ptr<ParameterSet>& params,
                                               const std::shared_ptr<MeterExchange>& meters) {
    return std::make_unique<editor::SornEditor>(params, meters);
}

}  // namespace

const framework::PluginDescription& sorn_description() {
    static const std::unique_ptr<framework::PluginDescription> description =
        make_sorn_description(&make_editor);
    return *description;
}

}  // namespace sorn::plugin
