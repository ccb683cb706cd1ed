/*
 * Two tables of function pointers, one for each direction. The plug-in hands a descriptor to the
 * host through register_fd, and the host reports activity on it through on_fd, with both sides
 * using the same flag bits.
 */
#pragma once
// "clap.posix-fd-support": file descriptors watched by the host's main loop.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

using clap_posix_fd_flags_t = std::uint32_t;
// Separate bits, so interests combine: READ | ERROR is 1 | 4 = 5.
enum : std::uint32_t {
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};
using clap_plugin_posix_fd_support_t = clap_plugin_posix_fd_support;

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};
using clap_host_posix_fd_support_t = clap_host_posix_fd_support;

}  // namespace sorn::framework::clap
