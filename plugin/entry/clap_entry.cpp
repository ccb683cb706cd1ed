// The CLAP entry: Sorn handed to the framework's CLAP wrapper.
#include "entry_export.h"
#include "sorn/framework/clap/abi/entry.h"
#include "sorn/framework/clap/entry_points.h"
#include "sorn/plugin/module/sorn_description.h"

namespace clap = sorn::framework::clap;

// The lambdas capture nothing, so they convert to plain function pointers. They pass the address
// of sorn_description and don't call it, leaving that to the wrapper.
extern "C" SORN_EXPORT const clap::clap_plugin_entry clap_entry{
    clap::CLAP_VERSION,
    [](const char* path) { return clap::entry_init(&sorn::plugin::sorn_description, path); },
    [] { clap::entry_deinit(); },
    [](const char* id) { return clap::entry_get_factory(&sorn::plugin::sorn_description, id); },
};
