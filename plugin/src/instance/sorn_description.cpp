/*
 * Gives the framework what it needs to present the plugin and to create it: identity, channel
 * layouts, latency, tail and factory presets. make_sorn_description wraps an editor maker in a
 * description, which passes the same maker to each instance it creates. An instance then builds
 * its parameter set and shares it with its processor and, if there is a maker, with its editor,
 * which also gets the processor's exchange.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "identity_values.h"
#include "sorn/framework/gui/editor.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/instance/sorn_instance.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::plugin {

// Joins the parts as they are, so the path has to bring its own leading slash, as "/contact/"
// does.
std::string web_page(std::string_view host, std::string_view path) {
    std::string url = "https://";
    url += host;
    url += path;
    return url;
}

std::string reverse_domain_id(std::string_view host, std::string_view product) {
    std::string id;
    while (!host.empty()) {
        const auto dot = host.rfind('.');
        const std::string_view label = dot == std::string_view::npos ? host : host.substr(dot + 1);
        id += label;
        id += '.';
        // The first label has no dot before it; emptying the host there is what ends the loop.
        host = dot == std::string_view::npos ? std::string_view{} : host.substr(0, dot);
    }
    id += product;
    return id;
}

std::string_view product_page() noexcept {
    return identity_values::product_page;
}

namespace {

static_assert(identity_values::vst3_class_id.size() == 16, "a VST3 class id is sixteen bytes");

// Copies sixteen characters whatever the length of text, so a shorter one would be read past its
// end. The assertion above guards the one id passed in.
constexpr std::array<char, 16> sixteen_bytes(std::string_view text) {
    std::array<char, 16> bytes{};
    std::copy_n(text.begin(), bytes.size(), bytes.begin());
    return bytes;
}

constexpr std::array<const char*, 5> kClapFeatures{"audio-effect", "stereo", "mono", "limiter",
                                                   "mastering"};

constexpr std::array<framework::AudioLayout, 2> kLayouts{{
    {"Stereo", 2, 2, "Input", "Output"},
    {"Mono", 1, 1, "Input", "Output"},
}};

// Filled once in the constructor and constant afterwards. The identity and the presets are handed
// out as a reference and a span into this object, so they are valid only as long as it lives.
class SornDescription final : public framework::PluginDescription {
public:
    explicit SornDescription(EditorMaker make_editor)
        : make_editor_(make_editor),
          support_page_(web_page(kWebHost, "/contact/")),
          clap_id_(reverse_domain_id(kWebHost, "sorn")) {
        identity_.name = identity_values::name;
        identity_.vendor = identity_values::vendor;
        identity_.version = kVersionText;
        identity_.description = "Zero latency limiter";
        identity_.url = identity_values::product_page;
        identity_.manual_url = identity_values::product_page;
        identity_.support_url = support_page_;
        identity_.email = identity_values::email;
        identity_.clap_id = clap_id_;
        identity_.clap_features = kClapFeatures;
        identity_.vst3_class_id = sixteen_bytes(identity_values::vst3_class_id);
        identity_.vst3_category = identity_values::vst3_category;
        identity_.vst3_subcategories = identity_values::vst3_subcategories;
        identity_.vst3_sdk_version = identity_values::vst3_sdk_version;
        identity_.vst3_class_flags = identity_values::vst3_class_flags;
        identity_.vst3_factory_flags = identity_values::vst3_factory_flags;
        // Converted once and kept in table order; the span from factory_presets() depends on this
        // vector not growing later.
        for (const FactoryPreset& preset : plugin::factory_presets()) {
            presets_.push_back(make_preset(preset));
        }
    }

    [[nodiscard]] const framework::PluginIdentity& identity() const override { return identity_; }
    [[nodiscard]] std::span<const framework::AudioLayout> layouts() const override {
        return plugin::kLayouts;
    }
    [[nodiscard]] std::unique_ptr<framework::PluginInstance> create_instance() const override {
        return std::make_unique<SornInstance>(make_editor_);
    }
    // Zero latency, no tail: nothing is looked ahead and nothing rings on.
    [[nodiscard]] std::uint32_t latency_samples() const override { return 0; }
    [[nodiscard]] std::uint32_t tail_samples() const override { return 0; }
    [[nodiscard]] std::span<const framework::Preset> factory_presets() const override {
        return presets_;
    }

private:
    EditorMaker make_editor_;
    std::string support_page_;
    std::string clap_id_;
    framework::PluginIdentity identity_;
    std::vector<framework::Preset> presets_;
};

}  // namespace

// The processor and the editor are both built from params_, and the editor from processor_ too, so
// the members must be declared in that order. A null maker leaves the instance without an editor.
SornInstance::SornInstance(EditorMaker make_editor)
    : params_(std::make_shared<ParameterSet>()),
      processor_(params_),
      editor_(make_editor != nullptr ? make_editor(params_, processor_.exchange()) : nullptr) {}

SornInstance::~SornInstance() = default;

std::unique_ptr<framework::PluginDescription> make_sorn_description(EditorMaker make_editor) {
    return std::make_unique<SornDescription>(make_editor);
}

}  // namespace sorn::plugin
