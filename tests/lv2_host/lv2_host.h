#pragma once
// An LV2 host for tests, built on lilv as Linux hosts are: it discovers the
// built Sorn.lv2 through LV2_PATH, maps URIs, instantiates a plug-in with
// its ports connected to buffers of the host's own, and moves the state
// through the plug-in's state interface or through lilv's state files.
// It knows the library only through the bundle's Turtle and its exported
// lv2_descriptor.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

namespace sorn::test::lv2_host {

inline constexpr const char* kBase = "https://" SORN_WEB_HOST "/sorn/lv2";
inline const std::string kStereo = std::string(kBase) + "#stereo";
inline const std::string kMono = std::string(kBase) + "#mono";
inline const std::string kUi = std::string(kBase) + "#ui";

// URI ↔ URID, both ways, as a host offers them.
class UridMap {
public:
    UridMap();
    LV2_URID map(const std::string& uri);
    [[nodiscard]] const char* unmap(LV2_URID urid) const;
    LV2_URID_Map map_feature{};
    LV2_URID_Unmap unmap_feature{};

private:
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;  // by URID - 1
};

// The lilv world with every bundle on LV2_PATH loaded, once per process.
class World {
public:
    static World& get();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    LilvWorld* world = nullptr;
    UridMap urids;
    [[nodiscard]] const LilvPlugin* plugin(const std::string& uri) const;
    // A node made from a URI, freed with the world.
    const LilvNode* uri(const std::string& text);

private:
    World();
    std::vector<LilvNode*> nodes_;
};

// One instance with every port connected: the control inputs to values
// the test sets, the latency output, and one buffer per audio channel
// (the outputs in place on the inputs when asked).
class Instance {
public:
    Instance(const std::string& plugin_uri, double sample_rate, bool in_place = false,
             std::uint32_t max_frames = 8192);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    [[nodiscard]] LilvInstance* get() const { return instance_; }
    [[nodiscard]] const LilvPlugin* plugin() const { return plugin_; }
    [[nodiscard]] std::uint32_t channels() const {
        return static_cast<std::uint32_t>(inputs_.size());
    }

    // The control input of this symbol; the port's default until set.
    float& control(const std::string& symbol);
    [[nodiscard]] float latency() const { return latency_; }

    void activate();
    void deactivate();
    // Runs one block of the given planar input; returns the output.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input);
    // Runs `frames` of the planar input in blocks of `block`.
    std::vector<std::vector<float>> run_all(const std::vector<std::vector<float>>& input,
                                            std::uint32_t block);

    // The plug-in's own state interface: the bytes of its one property (and
    // its type), and restoring exactly those.
    struct Property {
        std::string key;
        std::string type;
        std::vector<std::uint8_t> bytes;
        std::uint32_t flags = 0;
    };
    [[nodiscard]] std::vector<Property> save_properties() const;
    int restore_properties(const std::vector<Property>& properties);

    // A lilv state file (Turtle) with the port values and the properties,
    // and restoring one: ports through lilv's callback, then the plug-in.
    [[nodiscard]] std::string save_state_file() const;
    void restore_state_file(const std::string& turtle);

private:
    const LilvPlugin* plugin_;
    LilvInstance* instance_ = nullptr;
    bool in_place_;
    bool active_ = false;
    std::map<std::string, std::uint32_t> symbols_;
    std::vector<float> controls_;  // by port index; unused for audio ports
    float latency_ = -1.0f;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<LV2_Feature> feature_list_;
    std::vector<const LV2_Feature*> features_;
};

// Planar frames of a music-like stereo (or mono) signal, the same every run.
std::vector<std::vector<float>> test_signal(std::uint32_t channels, std::size_t frames,
                                            double sample_rate, double peak);

}  // namespace sorn::test::lv2_host
