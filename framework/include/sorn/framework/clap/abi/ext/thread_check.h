#pragma once
// "clap.thread-check": the host says whether the caller is on its main or
// audio thread.

#include "sorn/framework/clap/abi/host.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
};
using clap_host_thread_check_t = clap_host_thread_check;

}  // namespace sorn::framework::clap
