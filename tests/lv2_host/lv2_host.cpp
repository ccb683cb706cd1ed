/*
 * Runs a built LV2 plug-in through lilv, so that tests can feed it audio and save or restore its
 * state as a host would. A single World, made on first use, holds the loaded bundles and the URID
 * map that the instances share. An Instance connects the plug-in's ports to its own memory once,
 * in the constructor; run() then copies a block in, runs the plug-in and copies the result out.
 * State travels either as a list of properties through the plug-in's state interface, or as Turtle
 * text through lilv, which also carries the control values.
 */
#include "lv2_host.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include "support/signals.h"

namespace sorn::test::lv2_host {

// LV2 passes the callbacks just a handle, which is set to this. A UridMap must therefore stay at
// its address: a copy's features would still call into the original.
UridMap::UridMap() {
    map_feature.handle = this;
    map_feature.map = [](LV2_URID_Map_Handle h, const char* uri) {
        return static_cast<UridMap*>(h)->map(uri);
    };
    unmap_feature.handle = this;
    unmap_feature.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
        return static_cast<UridMap*>(h)->unmap(urid);
    };
}

LV2_URID UridMap::map(const std::string& uri) {
    const auto found = ids_.find(uri);
    if (found != ids_.end()) return found->second;
    // The id is the list's size after the push, so the first URI gets 1, the second 2, and 0 stays
    // free, which LV2 reserves as no valid URID. unmap() relies on id - 1 being the index.
    uris_.push_back(uri);
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(uri, id);
    return id;
}

const char* UridMap::unmap(LV2_URID urid) const {
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

World& World::get() {
    static World world;
    return world;
}

World::World() {
    // The built bundle and the LV2 specifications, nothing the machine has
    // installed elsewhere.
    setenv("LV2_PATH", SORN_LV2_SEARCH_PATH, 1);
    // lilv takes its search path from LV2_PATH, so the variable must be set before the bundles
    // load.
    world = lilv_world_new();
    lilv_world_load_all(world);
}

World::~World() {
    // The nodes were made in the lilv world, so they are freed before it.
    for (LilvNode* node : nodes_)
        lilv_node_free(node);
    lilv_world_free(world);
}

// The result belongs to the world and must not be freed; null means that no loaded bundle offers
// the URI.
const LilvPlugin* World::plugin(const std::string& text) const {
    LilvNode* node = lilv_new_uri(world, text.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return p;
}

// The node is kept in nodes_ and freed with the World, so callers just borrow it.
const LilvNode* World::uri(const std::string& text) {
    nodes_.push_back(lilv_new_uri(world, text.c_str()));
    return nodes_.back();
}

Instance::Instance(const std::string& plugin_uri, double sample_rate, bool in_place,
                   std::uint32_t max_frames)
    : plugin_(World::get().plugin(plugin_uri)), in_place_(in_place) {
    if (plugin_ == nullptr) throw std::runtime_error("no plug-in " + plugin_uri);
    World& w = World::get();
    feature_list_ = {{LV2_URID__map, &w.urids.map_feature},
                     {LV2_URID__unmap, &w.urids.unmap_feature}};
    // The plug-in gets pointers into feature_list_, so the list is complete before addresses are
    // taken and must not change afterwards. LV2 ends the pointer array with a null.
    for (const LV2_Feature& f : feature_list_)
        features_.push_back(&f);
    features_.push_back(nullptr);
    instance_ = lilv_plugin_instantiate(plugin_, sample_rate, features_.data());
    if (instance_ == nullptr) throw std::runtime_error("instantiation failed");

    const std::uint32_t n = lilv_plugin_get_num_ports(plugin_);
    // Ports are connected to the address of their slot, so the vector gets its full size first and
    // must not be resized later. The index is the port number; slots of audio ports stay unused.
    controls_.assign(n, 0.0f);
    std::vector<std::uint32_t> ins, outs;
    for (std::uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        symbols_[lilv_node_as_string(lilv_port_get_symbol(plugin_, port))] = i;
        const bool audio = lilv_port_is_a(plugin_, port, w.uri(LV2_CORE__AudioPort));
        const bool input = lilv_port_is_a(plugin_, port, w.uri(LV2_CORE__InputPort));
        if (audio) {
            (input ? ins : outs).push_back(i);
        } else if (input) {
            // lilv gives a default the caller has to free, or null when the port has none, and
            // then the control starts at 0.
            LilvNode* def = nullptr;
            lilv_port_get_range(plugin_, port, &def, nullptr, nullptr);
            controls_[i] = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        } else {
            // What is left is a non-audio output, taken to be the latency report.
            lilv_instance_connect_port(instance_, i, &latency_);
        }
    }
    inputs_.assign(ins.size(), std::vector<float>(max_frames));
    outputs_.assign(outs.size(), std::vector<float>(max_frames));
    for (std::size_t c = 0; c < ins.size(); ++c) {
        lilv_instance_connect_port(instance_, ins[c], inputs_[c].data());
        // In place, input c and output c share one buffer, so the plug-in overwrites its input and
        // outputs_ goes unused.
        lilv_instance_connect_port(instance_, outs[c],
                                   in_place_ ? inputs_[c].data() : outputs_[c].data());
    }
}

Instance::~Instance() {
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

// This is the memory the port reads, so a value written here counts from the next run(). An
// unknown symbol throws.
float& Instance::control(const std::string& symbol) {
    return controls_.at(symbols_.at(symbol));
}

void Instance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Instance::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// Expects one channel per audio input, all as long as the first and no longer than max_frames. The
// result is copied out because the next run overwrites the buffers.
std::vector<std::vector<float>> Instance::run(const std::vector<std::vector<float>>& input) {
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    for (std::size_t c = 0; c < inputs_.size(); ++c) {
        std::memcpy(inputs_[c].data(), input[c].data(), frames * sizeof(float));
    }
    lilv_instance_run(instance_, static_cast<std::uint32_t>(frames));
    std::vector<std::vector<float>> result;
    for (std::size_t c = 0; c < inputs_.size(); ++c) {
        const std::vector<float>& out = in_place_ ? inputs_[c] : outputs_[c];
        result.emplace_back(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(frames));
    }
    return result;
}

std::vector<std::vector<float>> Instance::run_all(const std::vector<std::vector<float>>& input,
                                                  std::uint32_t block) {
    std::vector<std::vector<float>> result(input.size());
    const std::size_t frames = input[0].size();
    // 1000 frames in blocks of 256 give 256, 256, 256 and 232. The block must be above zero and at
    // most max_frames.
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min<std::size_t>(block, frames - start);
        std::vector<std::vector<float>> piece;
        piece.reserve(input.size());
        for (const auto& channel : input) {
            piece.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(start),
                               channel.begin() + static_cast<std::ptrdiff_t>(start + n));
        }
        const auto out = run(piece);
        for (std::size_t c = 0; c < out.size(); ++c) {
            result[c].insert(result[c].end(), out[c].begin(), out[c].end());
        }
    }
    return result;
}

namespace {

const LV2_State_Interface* state_interface(LilvInstance* instance) {
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

struct Store {
    std::vector<Instance::Property>* properties;
};

LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value,
                       std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto* s = static_cast<Store*>(handle);
    const UridMap& urids = World::get().urids;
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    // Ids become URIs and the bytes are copied, so a property is still usable after the plug-in's
    // save call returns.
    s->properties->push_back({urids.unmap(key), urids.unmap(type),
                              std::vector<std::uint8_t>(bytes, bytes + size), flags});
    return LV2_STATE_SUCCESS;
}

const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                     std::uint32_t* type, std::uint32_t* flags) {
    const auto* properties = static_cast<const std::vector<Instance::Property>*>(handle);
    UridMap& urids = World::get().urids;
    for (const Instance::Property& p : *properties) {
        // Mapping a stored URI gives back the id it had before, so ids can be compared. The
        // returned bytes stay owned by the property list, which must outlive the restore call.
        if (urids.map(p.key) != key) continue;
        *size = p.bytes.size();
        *type = urids.map(p.type);
        *flags = p.flags;
        return p.bytes.data();
    }
    return nullptr;
}

}  // namespace

std::vector<Instance::Property> Instance::save_properties() const {
    std::vector<Property> properties;
    Store s{&properties};
    const LV2_State_Interface* iface = state_interface(instance_);
    if (iface == nullptr) throw std::runtime_error("no state interface");
    if (iface->save(lilv_instance_get_handle(instance_), &store, &s,
                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data()) != 0) {
        throw std::runtime_error("state save failed");
    }
    return properties;
}

int Instance::restore_properties(const std::vector<Property>& properties) {
    const LV2_State_Interface* iface = state_interface(instance_);
    if (iface == nullptr) throw std::runtime_error("no state interface");
    // retrieve() gets the list itself as its handle, not a Store, and reads it as const, so the
    // cast just fits the C type. The plug-in's status is returned, not thrown.
    return iface->restore(lilv_instance_get_handle(instance_), &retrieve,
                          const_cast<std::vector<Property>*>(&properties), 0, features_.data());
}

std::string Instance::save_state_file() const {
    World& w = World::get();
    // lilv asks this for a port's value by symbol; the answer is the connected float and its type,
    // or null for an unknown symbol.
    auto get_value = [](const char* symbol, void* user, std::uint32_t* size,
                        std::uint32_t* type) -> const void* {
        auto* self = static_cast<Instance*>(user);
        const auto found = self->symbols_.find(symbol);
        if (found == self->symbols_.end()) return nullptr;
        *size = sizeof(float);
        *type = World::get().urids.map(LV2_ATOM__Float);
        return &self->controls_[found->second];
    };
    LilvState* state = lilv_state_new_from_instance(
        plugin_, instance_, &w.urids.map_feature, nullptr, nullptr, nullptr, nullptr, get_value,
        const_cast<Instance*>(this), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
    if (state == nullptr) throw std::runtime_error("lilv could not save the state");
    char* text = lilv_state_to_string(w.world, &w.urids.map_feature, &w.urids.unmap_feature, state,
                                      "urn:sorn:test-state", nullptr);
    std::string turtle = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return turtle;
}

void Instance::restore_state_file(const std::string& turtle) {
    World& w = World::get();
    LilvState* state = lilv_state_new_from_string(w.world, &w.urids.map_feature, turtle.c_str());
    if (state == nullptr) throw std::runtime_error("lilv could not read the state");
    auto set_value = [](const char* symbol, void* user, const void* value, std::uint32_t size,
                        std::uint32_t type) {
        auto* self = static_cast<Instance*>(user);
        const auto found = self->symbols_.find(symbol);
        // A value for an unknown port, or one that is not a float, is dropped and the control
        // keeps what it had.
        if (found == self->symbols_.end() || size != sizeof(float) ||
            type != World::get().urids.map(LV2_ATOM__Float)) {
            return;
        }
        std::memcpy(&self->controls_[found->second], value, sizeof(float));
    };
    lilv_state_restore(state, instance_, set_value, this, 0, features_.data());
    lilv_state_free(state);
}

std::vector<std::vector<float>> test_signal(std::uint32_t channels, std::size_t frames,
                                            double sample_rate, double peak) {
    std::vector<std::vector<float>> planar;
    for (std::uint32_t c = 0; c < channels; ++c) {
        // Channel 0 passes 17 and channel 1 passes 18, so the channels do not share the same
        // arguments.
        const auto mix = music_mix(frames, sample_rate, 17 + c, peak);
        planar.emplace_back(mix.begin(), mix.end());
    }
    return planar;
}

}  // namespace sorn::test::lv2_host
