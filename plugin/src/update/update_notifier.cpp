#include "sorn/plugin/update/update_notifier.h"

#include "sorn/plugin/update/update_check.h"
#include "sorn/plugin/update/version.h"

namespace sorn::plugin::update {

namespace {

// Never destroyed: the check's thread may still be using it while the process
// runs its exit handlers.
UpdateNotifier& process_notifier() {
    static UpdateNotifier* const notifier = new UpdateNotifier(production_config());
    return *notifier;
}

}  // namespace

void start_update_check() {
    try {
        (void)process_notifier().start();
    } catch (...) {
        // Building the configuration failed (out of memory): no check.
    }
}

std::optional<std::string> newer_version() {
    try {
        return process_notifier().newer_version(kRunningVersion);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace sorn::plugin::update
