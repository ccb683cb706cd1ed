#pragma once
// The host as a CLAP plug-in sees it. request_callback may be called from any
// thread; the host then calls the plug-in's on_main_thread on its main thread.

#include "sorn/framework/clap/abi/core.h"

namespace sorn::framework::clap {

struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};
using clap_host_t = clap_host;

}  // namespace sorn::framework::clap
