// The VST3 entry points of the module: hands Sorn's description to the
// framework's VST3 factory.

#include "pluginterfaces/base/ipluginbase.h"
#include "sorn/framework/startup/process_startup.h"
#include "sorn/framework/vst3/factory.h"
#include "sorn/plugin/lib/sorn_description.h"

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    // Hosts that skip the module entry still get a logger.
    sorn::framework::process_startup();
    return sorn::framework::vst3::plugin_factory(sorn::plugin::sorn_description());
}

#ifdef _WIN32
SMTG_EXPORT_SYMBOL bool InitDll() {
    sorn::framework::process_startup();
    return true;
}
SMTG_EXPORT_SYMBOL bool ExitDll() { return true; }
#else
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* /*library_handle*/) {
    sorn::framework::process_startup();
    return true;
}
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
#endif

}  // extern "C"
