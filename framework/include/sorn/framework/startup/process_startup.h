#pragma once
// The once-per-process start-up that every host entry point runs first (the
// CLAP entry's init, the VST3 InitDll). It installs the logger; calling it
// again, from any thread and concurrently, does nothing more. Allocates; not
// for the audio thread (hosts call entry points from their main thread).

namespace sorn::framework {

void process_startup();

}  // namespace sorn::framework
