/*
 * Exposes a product as the C tables an LV2 host calls through: one LV2_Descriptor per audio layout
 * and one UI descriptor. The first request for a descriptor builds a static Product, which owns
 * the URI strings and the tables, and publishes its address for instantiate, which is handed only
 * a descriptor. A handle is an Lv2Plugin, and the callbacks cast it and forward to it. Since the
 * Product is built once, a library serves a single product.
 */
#include "sorn/framework/lv2/entry_points.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <lv2/state/state.h>

#include "lv2_plugin.h"
#include "lv2_ui.h"
#include "sorn/framework/log/logger.h"
#include "sorn/framework/startup/process_startup.h"

namespace sorn::framework::lv2 {

namespace {

// The product's descriptors, with URIs the host can hold on to for the life
// of the library.
struct Product {
    Product(const PluginDescription& d, std::string_view base)
        : description(d), ui(ui_uri(base)), state_key(state_key_uri(base)) {
        for (const AudioLayout& layout : d.layouts()) {
            uris.push_back(plugin_uri(base, layout));
        }
        descriptors.reserve(uris.size());
        // Runs only after uris is complete: the tables keep c_str() pointers, and a vector that
        // grew later could move the strings away from under them.
        for (const std::string& uri : uris) {
            descriptors.push_back(plugin_table(uri.c_str()));
        }
        // Whether the product has an editor shows only on an instance.
        has_editor = d.create_instance()->editor() != nullptr;
        ui_descriptor = ui_table(ui.c_str());
    }

    static LV2_Descriptor plugin_table(const char* uri);

    // Held by reference, so the description has to live as long as the library.
    const PluginDescription& description;
    std::vector<std::string> uris;
    std::vector<LV2_Descriptor> descriptors;
    std::string ui;
    std::string state_key;
    bool has_editor = false;
    LV2UI_Descriptor ui_descriptor{};
};

// Null until a descriptor has been asked for. The release store pairs with the acquire load in
// instantiate, which therefore sees a fully built Product.
std::atomic<const Product*> the_product{nullptr};

const Product& product(const Lv2Product& p) {
    // Built on the first call only; later calls ignore their argument here and store the same
    // address again.
    static const Product instance(p.describe(), p.base_uri);
    the_product.store(&instance, std::memory_order_release);
    return instance;
}

Lv2Plugin* self(LV2_Handle handle) {
    return static_cast<Lv2Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sample_rate, const char*,
                       const LV2_Feature* const* features) {
    const Product* p = the_product.load(std::memory_order_acquire);
    // Written as a negated comparison so that a NaN rate is refused too.
    if (p == nullptr || descriptor == nullptr || !(sample_rate > 0.0)) return nullptr;
    std::size_t layout = 0;
    // The descriptor is found by its address, and its position is the layout index. A copy of the
    // table would not be recognised.
    while (layout < p->descriptors.size() && &p->descriptors[layout] != descriptor)
        ++layout;
    if (layout == p->descriptors.size()) return nullptr;
    // Exceptions stop here, as they must not cross the C interface; the host sees null instead.
    try {
        auto plugin = std::make_unique<Lv2Plugin>(p->description, layout, sample_rate, p->state_key,
                                                  features);
        if (!plugin->ok()) {
            log_error(kFrameworkLogTarget, "LV2 host offers no urid:map; cannot instantiate");
            return nullptr;
        }
        // The host owns the instance from here until it calls cleanup.
        return plugin.release();
    } catch (const std::exception& e) {
        log_error(kFrameworkLogTarget,
                  std::string("Failed to create plugin instance: ") + e.what());
        return nullptr;
    }
}

void connect_port(LV2_Handle handle, std::uint32_t port, void* data) {
    self(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    self(handle)->activate();
}

void run(LV2_Handle handle, std::uint32_t frames) {
    self(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
    self(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
    delete self(handle);
}

LV2_State_Status state_save(LV2_Handle handle, LV2_State_Store_Function store,
                            LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
    return self(handle)->save(store, state);
}

LV2_State_Status state_restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                               LV2_State_Handle state, std::uint32_t, const LV2_Feature* const*) {
    return self(handle)->restore(retrieve, state);
}

constexpr LV2_State_Interface kStateInterface{&state_save, &state_restore};

const void* extension_data(const char* uri) {
    if (uri != nullptr && std::string_view(uri) == LV2_STATE__interface) return &kStateInterface;
    return nullptr;
}

LV2_Descriptor Product::plugin_table(const char* uri) {
    return LV2_Descriptor{uri,  &instantiate, &connect_port, &activate,
                          &run, &deactivate,  &cleanup,      &extension_data};
}

}  // namespace

// Null past the last layout is how the host learns that its enumeration is over.
const LV2_Descriptor* plugin_descriptor(const Lv2Product& p, std::uint32_t index) {
    process_startup();
    const Product& the = product(p);
    return index < the.descriptors.size() ? &the.descriptors[index] : nullptr;
}

const LV2UI_Descriptor* ui_descriptor(const Lv2Product& p, std::uint32_t index) {
    process_startup();
    const Product& the = product(p);
    return index == 0 && the.has_editor ? &the.ui_descriptor : nullptr;
}

}  // namespace sorn::framework::lv2
