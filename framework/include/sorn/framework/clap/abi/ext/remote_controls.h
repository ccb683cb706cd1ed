/*
 * The host pulls pages from the plug-in by index, with count as the bound and get filling a struct
 * the host supplies. The host's own table runs the other way and carries only notices.
 */
#pragma once
// "clap.remote-controls/2": pages of eight parameters for hardware controllers.

#include <cstdint>

#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"

namespace sorn::framework::clap {

inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
inline constexpr std::uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    // The array has a fixed length, so a page with three parameters must still fill the other five
    // slots.
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];  // CLAP_INVALID_ID: unassigned
    bool is_for_preset;
};
using clap_remote_controls_page_t = clap_remote_controls_page;

struct clap_plugin_remote_controls {
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t page_index,
                clap_remote_controls_page_t* page);
};
using clap_plugin_remote_controls_t = clap_plugin_remote_controls;

struct clap_host_remote_controls {
    void (*changed)(const clap_host_t* host);
    // Takes a page_id, not the index that get takes.
    void (*suggest_page)(const clap_host_t* host, clap_id page_id);
};
using clap_host_remote_controls_t = clap_host_remote_controls;

}  // namespace sorn::framework::clap
