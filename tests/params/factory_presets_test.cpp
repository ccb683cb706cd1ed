// The factory presets are data a user trusts blindly: each must name real
// parameters with values they hold exactly, and loading one must set every
// parameter, whatever the instance held before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/presets/preset_file.h"
#include "sorn/framework/presets/preset_folder.h"
#include "sorn/framework/presets/vst3_preset_file.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::plugin {
namespace {

TEST(FactoryPresets, name_real_parameters_with_values_they_hold_exactly) {
    std::set<std::string_view> names;
    for (const FactoryPreset& preset : factory_presets()) {
        SCOPED_TRACE(std::string(preset.name));
        EXPECT_TRUE(names.insert(preset.name).second) << "a second preset of this name";
        EXPECT_FALSE(preset.name.empty());
        EXPECT_LE(preset.name.size(), framework::kMaxPresetName);
        EXPECT_FALSE(preset.description.empty());
        EXPECT_EQ(preset.description.find('\n'), std::string_view::npos);
        // Comparing addresses means the lookup must return the element of the list itself, not a
        // copy, and that the list must stay in place between calls.
        EXPECT_EQ(find_factory_preset(preset.name), &preset);
        std::set<std::string_view> ids;
        // A new set for each preset keeps values from the previous one out of the checks.
        ParameterSet params;
        for (const FactorySetting& setting : preset.settings) {
            EXPECT_TRUE(ids.insert(setting.id).second) << setting.id << " twice";
            EXPECT_NE(setting.id, "bypass");
            EXPECT_NE(setting.id, "listen");
            framework::Param* param = params.find(setting.id);
            // The pointer is used right below, so an unknown id has to end the test here instead
            // of only being recorded.
            ASSERT_NE(param, nullptr) << setting.id;
            // Neither clamped nor snapped: the value is what the preset says.
            param->set_plain(setting.plain);
            EXPECT_EQ(param->plain(), setting.plain) << setting.id;
            // A preset lists only its departures from the defaults, and make_preset fills in the
            // rest. An entry equal to its default would be redundant.
            EXPECT_NE(param->default_plain(), setting.plain)
                << setting.id << " is set to its default";
        }
    }
    EXPECT_GE(names.size(), 10u);
    EXPECT_EQ(factory_presets().front().name, "Default");
    // The lookup is case-sensitive: "Default" is in the list, "default" is not.
    EXPECT_EQ(find_factory_preset("default"), nullptr);
}

TEST(FactoryPresets, loading_one_sets_every_parameter_whatever_was_set_before) {
    const auto description = make_sorn_description(nullptr);
    for (const FactoryPreset& factory : factory_presets()) {
        SCOPED_TRACE(std::string(factory.name));
        framework::InstanceCore core(*description);
        // Every parameter away from its default first.
        for (std::size_t i = 0; i < core.param_count(); ++i) {
            framework::Param& param = *core.param_entry(i).param;
            // The value goes to the far side of the range: a default of 0 becomes 0.9 and a
            // default of 1 becomes 0.1. A parameter that the load skipped would then show up in
            // the comparison below.
            param.set_normalized(param.default_normalized() < 0.5f ? 0.9f : 0.1f);
        }
        const framework::Preset preset = make_preset(factory);
        EXPECT_EQ(preset.info.author, kFactoryPresetAuthor);
        // The state must be complete, because it is loaded into an instance whose parameters have
        // all been moved.
        EXPECT_EQ(preset.state.params.size(), core.param_count());
        // The preset passes through its encoded text, so the exact comparison below also covers
        // writing and reading the numbers.
        ASSERT_TRUE(core.load_state_json(framework::encode_preset(preset)));
        for (std::size_t i = 0; i < core.param_count(); ++i) {
            const framework::ParamEntry& entry = core.param_entry(i);
            // The default is expected unless the preset lists the parameter. No parameter is
            // exempt here, unlike with apply_preset_gestures, which leaves bypass as it was.
            float want = entry.param->default_plain();
            for (const FactorySetting& setting : factory.settings) {
                if (setting.id == entry.id) want = setting.plain;
            }
            EXPECT_EQ(entry.param->unmodulated_plain(), want) << entry.id;
        }
    }
}

// The VST3 preset files are committed so that every build installs the same
// bytes; they must say what the presets say.
TEST(FactoryPresets, the_committed_vst3_preset_files_are_the_presets) {
    const std::filesystem::path folder(SORN_VST3_PRESETS_DIR);
    const auto description = make_sorn_description(nullptr);
    // This is added to the failure messages so that whoever changes a preset sees the command that
    // rebuilds the files.
    const std::string remake =
        "; remake them with build/release/tools/presets/sorn-make-vst3-presets " + folder.string();
    for (const FactoryPreset& factory : factory_presets()) {
        SCOPED_TRACE(std::string(factory.name));
        auto file = folder / framework::preset_file_name(factory.name);
        file.replace_extension(".vstpreset");
        // Binary mode keeps the bytes as they are on platforms that would translate line endings
        // in text mode.
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file.string() << " is missing" << remake;
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        std::string error;
        const auto read = framework::read_vst3_preset_file(bytes, &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->class_id,
                  framework::vst3_class_id_text(description->identity().vst3_class_id));
        // The stored state must equal a fresh encoding exactly, so a change to a preset's values
        // or to the encoding itself means the files have to be made again.
        EXPECT_EQ(read->component_state, framework::encode(make_preset(factory).state)) << remake;
    }
    // The loop has already found a file for each preset, so a higher count means something extra.
    // Any entry in the folder counts, whatever its extension.
    const auto files = std::distance(std::filesystem::directory_iterator(folder),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(static_cast<std::size_t>(files), factory_presets().size())
        << "a file for a preset that is no more" << remake;
}

}  // namespace
}  // namespace sorn::plugin
