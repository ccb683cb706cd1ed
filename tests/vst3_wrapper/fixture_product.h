#pragma once
// A small product for the wrapper's own tests: three parameters of the three
// kinds, stereo and mono layouts, and a processor that doubles its input and
// notes, per call, the block length and the gain it read. Its identity has
// texts longer than the VST3 fields so the cuts show.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "sorn/framework/params/bool_param.h"
#include "sorn/framework/params/choice_param.h"
#include "sorn/framework/params/float_param.h"
#include "sorn/framework/plugin/description.h"

namespace sorn::test::vst3 {

struct Call {
    std::size_t frames;
    float gain;
};

class FixtureProcessor final : public framework::AudioProcessor {
public:
    explicit FixtureProcessor(const framework::Param& gain) : gain_(gain) {}
    bool initialize(const framework::AudioLayout& layout,
                    const framework::BufferConfig& config) override;
    void reset() override { ++resets; }
    framework::ProcessStatus process(framework::AudioBuffer& buffer) override;

    std::array<Call, 64> calls{};
    std::size_t call_count = 0;
    int initializations = 0;
    int resets = 0;
    std::uint32_t channels = 0;
    float sample_rate = 0.0f;

private:
    const framework::Param& gain_;
};

class FixtureInstance final : public framework::PluginInstance, public framework::PluginParams {
public:
    FixtureInstance();
    framework::PluginParams& params() override { return *this; }
    framework::AudioProcessor& processor() override { return processor_; }
    [[nodiscard]] std::span<const framework::ParamEntry> entries() const override {
        return entries_;
    }
    [[nodiscard]] std::map<std::string, std::string> save_fields() const override { return {}; }
    void load_fields(const std::map<std::string, std::string>&) override {}

    framework::FloatParam gain;
    framework::ChoiceParam mode;
    framework::BoolParam bypass;
    FixtureProcessor processor_;
    std::array<framework::ParamEntry, 3> entries_;
};

class FixtureDescription final : public framework::PluginDescription {
public:
    [[nodiscard]] const framework::PluginIdentity& identity() const override;
    [[nodiscard]] std::span<const framework::AudioLayout> layouts() const override;
    [[nodiscard]] std::unique_ptr<framework::PluginInstance> create_instance() const override;
    // The instance the factory made last (owned by its component).
    static FixtureInstance* last;
};

}  // namespace sorn::test::vst3
