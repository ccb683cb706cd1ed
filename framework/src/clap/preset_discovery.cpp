#include "preset_discovery.h"

#include <atomic>
#include <new>
#include <string>

#include "clap_plugin.h"
#include "sorn/framework/clap/abi/ext/state.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/presets/preset_folder.h"
#include "sorn/framework/presets/preset_source.h"

namespace sorn::framework::clap {

namespace {

// What every provider of the product shares, fixed for the process.
struct Catalog {
    explicit Catalog(const PluginDescription& d)
        : description(d),
          plugin_id(d.identity().clap_id),
          provider_id(plugin_id + ".presets"),
          provider_name(std::string(d.identity().name) + " presets"),
          vendor(d.identity().vendor),
          filetype_name(std::string(d.identity().name) + " preset"),
          descriptor{CLAP_VERSION, provider_id.c_str(), provider_name.c_str(), vendor.c_str()} {}

    const PluginDescription& description;
    std::string plugin_id, provider_id, provider_name, vendor, filetype_name;
    clap_preset_discovery_provider_descriptor_t descriptor;
};

// Hosts may index on any thread once they have the factory.
std::atomic<const Catalog*> the_catalog{nullptr};

struct Provider {
    clap_preset_discovery_provider_t clap{};
    const Catalog* catalog = nullptr;
    const clap_preset_discovery_indexer_t* indexer = nullptr;
    std::string user_folder;  // declared to the indexer, so it must outlive init
};

Provider& provider_of(const clap_preset_discovery_provider_t* p) {
    return *static_cast<Provider*>(p->provider_data);
}

// Extensions from kPresetExtension onwards ("sornpreset"), and plain JSON,
// which a user may have renamed a preset to.
constexpr const char* kExtensions[] = {"sornpreset", "json"};

bool init(const clap_preset_discovery_provider_t* provider) {
    Provider& self = provider_of(provider);
    const auto* indexer = self.indexer;
    if (indexer->declare_filetype == nullptr || indexer->declare_location == nullptr) return false;
    for (const char* extension : kExtensions) {
        const clap_preset_discovery_filetype_t type{self.catalog->filetype_name.c_str(), nullptr,
                                                    extension};
        indexer->declare_filetype(indexer, &type);
    }
    const clap_preset_discovery_location_t factory{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
                                                   "Factory", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                                   nullptr};
    indexer->declare_location(indexer, &factory);
    try {
        self.user_folder = user_preset_folder_text(self.catalog->description);
    } catch (const std::bad_alloc&) {
        self.user_folder.clear();
    }
    if (!self.user_folder.empty()) {
        const clap_preset_discovery_location_t user{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User",
                                                    CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                    self.user_folder.c_str()};
        indexer->declare_location(indexer, &user);
    }
    return true;
}

void destroy(const clap_preset_discovery_provider_t* provider) {
    delete &provider_of(provider);
}

// One preset's metadata; false when the receiver wants no more.
bool describe(const Catalog& catalog, const clap_preset_discovery_metadata_receiver_t* receiver,
              const Preset& preset, const char* load_key, std::uint32_t flags) {
    if (!receiver->begin_preset(receiver, preset.info.name.c_str(), load_key)) return false;
    const clap_universal_plugin_id_t id{"clap", catalog.plugin_id.c_str()};
    if (receiver->add_plugin_id != nullptr) receiver->add_plugin_id(receiver, &id);
    if (receiver->set_flags != nullptr) receiver->set_flags(receiver, flags);
    if (receiver->add_creator != nullptr && !preset.info.author.empty()) {
        receiver->add_creator(receiver, preset.info.author.c_str());
    }
    if (receiver->set_description != nullptr && !preset.info.description.empty()) {
        receiver->set_description(receiver, preset.info.description.c_str());
    }
    return true;
}

bool get_metadata(const clap_preset_discovery_provider_t* provider, std::uint32_t location_kind,
                  const char* location, const clap_preset_discovery_metadata_receiver_t* receiver) {
    if (receiver == nullptr || receiver->begin_preset == nullptr) return false;
    const Catalog& catalog = *provider_of(provider).catalog;
    try {
        if (location_kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            for (const Preset& preset : catalog.description.factory_presets()) {
                if (!describe(catalog, receiver, preset, preset.info.name.c_str(),
                              CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT)) {
                    break;
                }
            }
            return true;
        }
        std::string error = "no such location";
        if (location_kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr) {
            if (const auto preset = read_preset_at(location, &error)) {
                describe(catalog, receiver, *preset, nullptr,
                         CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
                return true;
            }
        }
        if (receiver->on_error != nullptr) receiver->on_error(receiver, 0, error.c_str());
    } catch (const std::bad_alloc&) {
        if (receiver->on_error != nullptr) receiver->on_error(receiver, 0, "out of memory");
    }
    return false;
}

const void* provider_extension(const clap_preset_discovery_provider_t*, const char*) {
    return nullptr;
}

std::uint32_t count(const clap_preset_discovery_factory_t*) {
    return 1;
}

const clap_preset_discovery_provider_descriptor_t* get_descriptor(
    const clap_preset_discovery_factory_t*, std::uint32_t index) {
    const Catalog* catalog = the_catalog.load(std::memory_order_acquire);
    return index == 0 && catalog != nullptr ? &catalog->descriptor : nullptr;
}

const clap_preset_discovery_provider_t* create(const clap_preset_discovery_factory_t*,
                                               const clap_preset_discovery_indexer_t* indexer,
                                               const char* provider_id) {
    const Catalog* catalog = the_catalog.load(std::memory_order_acquire);
    if (catalog == nullptr || indexer == nullptr || provider_id == nullptr ||
        catalog->provider_id != provider_id) {
        return nullptr;
    }
    auto* provider = new (std::nothrow) Provider;
    if (provider == nullptr) return nullptr;
    provider->catalog = catalog;
    provider->indexer = indexer;
    provider->clap = {&catalog->descriptor, provider,           &init, &destroy,
                      &get_metadata,        &provider_extension};
    return &provider->clap;
}

constexpr clap_preset_discovery_factory_t kFactory{&count, &get_descriptor, &create};

// ---- preset-load ----

bool from_location(const clap_plugin_t* plugin, std::uint32_t location_kind, const char* location,
                   const char* load_key) {
    ClapPlugin& self = ClapPlugin::from(plugin);
    if (!self.check_main_thread("preset load")) return false;
    const auto* host_load = self.host_extension<clap_host_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    try {
        std::string error = "no such location";
        std::optional<Preset> preset;
        if (location_kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && load_key != nullptr) {
            preset = find_factory_preset(self.core().description(), load_key, &error);
        } else if (location_kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr) {
            preset = read_preset_at(location, &error);
        }
        if (!preset) {
            log_error(kFrameworkLogTarget, "Failed to load preset: " + error);
            if (host_load != nullptr && host_load->on_error != nullptr) {
                host_load->on_error(self.host(), location_kind, location, load_key, 0,
                                    error.c_str());
            }
            return false;
        }
        // A state load, so every value lands at once; the state listener
        // then has the host re-read the values and the editor redraw.
        self.core().apply_state(preset->state);
        self.core().instance().params().preset_loaded(*preset);
        log_info(kFrameworkLogTarget, "Loaded preset " + preset->info.name);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (host_load != nullptr && host_load->loaded != nullptr) {
        host_load->loaded(self.host(), location_kind, location, load_key);
    }
    // The project now differs from what the host saved.
    const auto* host_state = self.host_extension<clap_host_state_t>(CLAP_EXT_STATE);
    if (host_state != nullptr && host_state->mark_dirty != nullptr) {
        host_state->mark_dirty(self.host());
    }
    return true;
}

constexpr clap_plugin_preset_load_t kPresetLoad{&from_location};

}  // namespace

const clap_preset_discovery_factory_t* preset_discovery_factory(
    const PluginDescription& description) {
    static const Catalog catalog(description);
    the_catalog.store(&catalog, std::memory_order_release);
    return &kFactory;
}

const clap_plugin_preset_load_t* preset_load_extension() noexcept {
    return &kPresetLoad;
}

}  // namespace sorn::framework::clap
