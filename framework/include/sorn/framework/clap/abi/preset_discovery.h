/*
 * Declares the C records through which a host and a plug-in library exchange preset metadata;
 * nothing here runs. The host picks a descriptor from the factory and calls create with its own
 * indexer, then init on the returned provider, which declares its file types, locations and sound
 * packs back through that indexer. For each location it crawls, the host then calls get_metadata
 * with a receiver, and the provider answers by calling the receiver's functions, one begin_preset
 * per preset. destroy ends the provider. Member order and types are the binary interface, so they
 * can't be rearranged or extended.
 */
#pragma once
// "clap.preset-discovery-factory/2": lets a host index the presets a plug-in
// ships and the files its users keep, without creating an instance. The host
// makes a provider per indexing run; the provider declares its file types and
// locations, then describes each preset the host asks about.

#include <cstdint>

#include "sorn/framework/clap/abi/core.h"

namespace sorn::framework::clap {

// Compared by its characters, not by address, since the host passes its own copy of the string to
// the entry's get_factory.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The last draft's id, which the stable interface answers to unchanged.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";

using clap_timestamp_t = std::uint64_t;  // seconds since the Unix epoch; 0: unknown

// The fixed underlying type matches the uint32 kind fields. The same kind, location and load key
// later reach the preset-load extension's from_location, so both sides must read these values
// alike.
enum : std::uint32_t {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,    // location: a file or folder path
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // location: null, presets inside the plug-in
};

// Single bits, so they combine with |: a user's favourite is 2 | 8 = 10.
enum : std::uint32_t {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1u << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1u << 3,
};

// An id means something only within its abi, so the two are compared together.
struct clap_universal_plugin_id {
    const char* abi;  // "clap", "vst3", ...
    const char* id;
};
using clap_universal_plugin_id_t = clap_universal_plugin_id;

// The host's receiver for one file's presets; not thread-safe.
struct clap_preset_discovery_metadata_receiver {
    // The host's own context. Its callbacks find it through the receiver passed as first argument,
    // so the provider hands the pointer back and leaves this member alone.
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver* receiver, std::int32_t os_error,
                     const char* error_message);
    // Before each preset's metadata; false: send nothing more.
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    // This and the setters below describe the preset opened by the latest begin_preset, so they
    // come after it. The add_ functions may be called repeatedly for one preset.
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    // A preset for which this isn't called takes the flags of its location.
    void (*set_flags)(const clap_preset_discovery_metadata_receiver* receiver, std::uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver* receiver,
                        const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    // Both times go in one call; pass 0 for the one that isn't known.
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp_t creation_time, clap_timestamp_t modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver* receiver,
                        const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};
using clap_preset_discovery_metadata_receiver_t = clap_preset_discovery_metadata_receiver;

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // may be null
    const char* file_extension;  // without the dot
};
using clap_preset_discovery_filetype_t = clap_preset_discovery_filetype;

struct clap_preset_discovery_location {
    // The default for the presets found here, which set_flags can replace for a single preset.
    std::uint32_t flags;
    const char* name;
    std::uint32_t kind;
    const char* location;  // null for LOCATION_PLUGIN
};
using clap_preset_discovery_location_t = clap_preset_discovery_location;

struct clap_preset_discovery_soundpack {
    std::uint32_t flags;
    // The key that set_soundpack_id refers to, so both strings must match exactly.
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp_t release_timestamp;
};
using clap_preset_discovery_soundpack_t = clap_preset_discovery_soundpack;

struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};
using clap_preset_discovery_provider_descriptor_t = clap_preset_discovery_provider_descriptor;

struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // Called once, right after create. The declare_ calls belong here, because the indexer may not
    // be used during create.
    bool (*init)(const clap_preset_discovery_provider* provider);
    // Frees the provider, so its pointer is invalid afterwards.
    void (*destroy)(const clap_preset_discovery_provider* provider);
    // One file may hold several presets: begin_preset is then called for each, with a load key
    // that tells them apart.
    bool (*get_metadata)(const clap_preset_discovery_provider* provider,
                         std::uint32_t location_kind, const char* location,
                         const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider* provider,
                                 const char* extension_id);
};
using clap_preset_discovery_provider_t = clap_preset_discovery_provider;

struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    // The declare_ functions return false when the host doesn't accept the declaration.
    bool (*declare_filetype)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer* indexer,
                                 const char* extension_id);
};
using clap_preset_discovery_indexer_t = clap_preset_discovery_indexer;

// Every function may be called from any thread.
struct clap_preset_discovery_factory {
    // Valid indexes for get_descriptor run from 0 to count - 1.
    std::uint32_t (*count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const clap_preset_discovery_factory* factory, std::uint32_t index);
    // The caller owns the result and ends it with its destroy function; null means that creation
    // failed.
    const clap_preset_discovery_provider_t* (*create)(
        const clap_preset_discovery_factory* factory,
        const clap_preset_discovery_indexer_t* indexer, const char* provider_id);
};
using clap_preset_discovery_factory_t = clap_preset_discovery_factory;

}  // namespace sorn::framework::clap
