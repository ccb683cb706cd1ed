/*
 * Provides hooks that start the plug-in's update check and ask for a newer version.
 */
#include "sorn/editor/state.h"
#include "sorn/plugin/update/update_notifier.h"

namespace sorn::editor {

UpdateHooks default_update_hooks() {
    return UpdateHooks{[] { plugin::update::start_update_check(); },
                       [] { return plugin::update::newer_version(); }};
}

}  // namespace sorn::editor
