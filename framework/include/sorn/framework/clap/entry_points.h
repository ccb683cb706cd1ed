#pragma once
// The CLAP entry and plug-in factory for one product. A product's entry file
// exports the clap_entry record and forwards its functions here:
//
//   extern "C" SORN_EXPORT const clap_plugin_entry clap_entry{
//       CLAP_VERSION,
//       [](const char* path) { return clap::entry_init(&describe, path); },
//       [] { clap::entry_deinit(); },
//       [](const char* id) { return clap::entry_get_factory(&describe, id); }};
//
// `describe` returns the product's description, which must live for the
// process. The factory offers exactly that one plug-in.
//
// Threads: hosts call these on their main thread; init may be called more
// than once and from several threads, which is harmless.

#include "sorn/framework/plugin/description.h"

namespace sorn::framework::clap {

using DescribeProduct = const PluginDescription& (*)();

// The once-per-process start-up; always succeeds.
bool entry_init(DescribeProduct describe, const char* plugin_path);
// Does nothing: the process may load the library again.
void entry_deinit();
// The plug-in factory for "clap.plugin-factory"; null for any other id.
const void* entry_get_factory(DescribeProduct describe, const char* factory_id);

}  // namespace sorn::framework::clap
