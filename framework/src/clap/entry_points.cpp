/*
 * Gives the host its way in: entry_init starts the process-wide services and builds the product's
 * descriptor, entry_get_factory returns a function table by id, and that table describes and
 * creates instances. The table's functions receive no product argument, so they read it from an
 * atomic pointer that product() publishes.
 */
#include "sorn/framework/clap/entry_points.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "clap_plugin.h"
#include "preset_discovery.h"
#include "sorn/framework/clap/abi/factory.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/startup/process_startup.h"

namespace sorn::framework::clap {

namespace {

// The product's descriptor, with texts the host can hold on to for the
// life of the library.
struct Product {
    // Null features are skipped because null ends the list for the host: {a, null, b} becomes {a,
    // b, null}. Only the pointers are copied, so the feature texts must stay alive.
    explicit Product(const PluginDescription& d)
        : description(d),
          id(d.identity().clap_id),
          name(d.identity().name),
          vendor(d.identity().vendor),
          url(d.identity().url),
          manual_url(d.identity().manual_url),
          support_url(d.identity().support_url),
          version(d.identity().version),
          text(d.identity().description) {
        for (const char* feature : d.identity().clap_features) {
            if (feature != nullptr) {
                features.push_back(feature);
            }
        }
        features.push_back(nullptr);
        // Comes last because it stores addresses into the strings and the vector; changing,
        // copying or moving them later would leave it dangling.
        descriptor = clap_plugin_descriptor_t{
            CLAP_VERSION, id.c_str(),         name.c_str(),        vendor.c_str(),
            url.c_str(),  manual_url.c_str(), support_url.c_str(), version.c_str(),
            text.c_str(), features.data()};
    }

    const PluginDescription& description;
    std::string id, name, vendor, url, manual_url, support_url, version, text;
    std::vector<const char*> features;
    clap_plugin_descriptor_t descriptor{};
};

std::atomic<const Product*> the_product{nullptr};

const Product& product(DescribeProduct describe) {
    // Built once, even if threads race; describe is ignored on later calls. The release store
    // pairs with the acquire loads, so readers see a finished Product.
    static const Product instance(describe());
    the_product.store(&instance, std::memory_order_release);
    return instance;
}

std::uint32_t get_plugin_count(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*,
                                                      std::uint32_t index) {
    const Product* p = the_product.load(std::memory_order_acquire);
    return index == 0 && p != nullptr ? &p->descriptor : nullptr;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                   const char* plugin_id) {
    const Product* p = the_product.load(std::memory_order_acquire);
    // The null tests come first because the later comparisons read through these pointers.
    if (p == nullptr || host == nullptr || plugin_id == nullptr || p->id != plugin_id ||
        !clap_version_is_compatible(host->clap_version)) {
        return nullptr;
    }
    // An exception must not cross the C interface, so failure becomes null. On success the host
    // owns the instance and ends it through destroy.
    try {
        return (new ClapPlugin(p->description, &p->descriptor, host))->plugin();
    } catch (const std::exception& e) {
        log_error(kFrameworkLogTarget,
                  std::string("Failed to create plugin instance: ") + e.what());
        return nullptr;
    }
}

constexpr clap_plugin_factory_t kFactory{&get_plugin_count, &get_plugin_descriptor, &create_plugin};

}  // namespace

bool entry_init(DescribeProduct describe, const char*) {
    process_startup();
    product(describe);
    return true;
}

// The product is a function-local static, so it stays valid for another entry_init.
void entry_deinit() {}

const void* entry_get_factory(DescribeProduct describe, const char* factory_id) {
    if (factory_id == nullptr) {
        return nullptr;
    }
    const std::string_view id(factory_id);
    if (id == CLAP_PLUGIN_FACTORY_ID) {
        // Publishes the product before handing out the table that depends on it.
        product(describe);
        return &kFactory;
    }
    if (id == CLAP_PRESET_DISCOVERY_FACTORY_ID || id == CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) {
        return preset_discovery_factory(product(describe).description);
    }
    return nullptr;
}

}  // namespace sorn::framework::clap
