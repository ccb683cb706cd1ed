// The VST3 entry points: Sorn handed to the framework's VST3 factory.
#include "entry_export.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "sorn/framework/startup/process_startup.h"
#include "sorn/framework/vst3/factory.h"
#include "sorn/plugin/module/sorn_description.h"

extern "C" {

// The module functions hosts look up by name; no interface header declares them.
#ifdef _WIN32
SORN_EXPORT bool InitDll();
SORN_EXPORT bool ExitDll();
#else
SORN_EXPORT bool ModuleEntry(void* library_handle);
SORN_EXPORT bool ModuleExit();
#endif

SORN_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    // Hosts that skip the module entry still get a logger.
    sorn::framework::process_startup();
    return sorn::framework::vst3::plugin_factory(sorn::plugin::sorn_description());
}

#ifdef _WIN32
SORN_EXPORT bool InitDll() {
    sorn::framework::process_startup();
    return true;
}
SORN_EXPORT bool ExitDll() {
    return true;
}
#else
SORN_EXPORT bool ModuleEntry(void* /*library_handle*/) {
    sorn::framework::process_startup();
    return true;
}
SORN_EXPORT bool ModuleExit() {
    return true;
}
#endif

}  // extern "C"
