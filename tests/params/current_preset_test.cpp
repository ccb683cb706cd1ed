// The current preset: what makes it "modified", which fields a state keeps
// of it, and that states without them load as they always did.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gesture_recorder.h"
#include "sorn/framework/state/saved_state.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::plugin {
namespace {

using Recorder = test::GestureRecorder;

// Whether the preset is modified follows from comparing the live values with the preset's own,
// leaving out bypass and listen.
TEST(CurrentPreset, a_fresh_instance_is_default_unmodified_and_saves_no_field) {
    ParameterSet params;
    EXPECT_EQ(params.current_preset().name(), "Default");
    EXPECT_FALSE(params.current_preset().modified());
    EXPECT_TRUE(params.save_fields().empty());
    // How one listens is no change of the preset.
    params.bypass.set_plain(1.0f);
    params.listen.set_plain(1.0f);
    EXPECT_FALSE(params.current_preset().modified());
    params.cutoff2.set_plain(700.0f);
    EXPECT_TRUE(params.current_preset().modified());
    // Still "Default" at its defaults: nothing of it to save.
    EXPECT_EQ(params.save_fields().count("preset_name"), 0u);
}

TEST(CurrentPreset, applying_a_preset_is_one_gesture_group_to_the_preset_values_and_defaults) {
    ParameterSet params;
    params.cutoff2.set_plain(700.0f);  // not in "Drum Bus Clip": back to its default
    params.bypass.set_plain(1.0f);     // never part of a preset
    const framework::Preset preset = make_preset(*find_factory_preset("Drum Bus Clip"));
    Recorder setter;
    // A preset naming only some parameters: the others go to their defaults.
    framework::SavedState partial = preset.state;
    // A factory preset's state carries a value for each parameter, so entries have to be erased to
    // get one that names only some.
    partial.params.erase("cutoff2");
    partial.params.erase("bypass");
    // The result counts the parameters that were sent: five that the preset moves away from their
    // defaults, plus cutoff2 going from 700 back to its default. Parameters already at their
    // target are left out, and so is bypass, which would otherwise be reset from 1.
    EXPECT_EQ(apply_preset_gestures(params.entries(), partial, setter), 6u);
    EXPECT_EQ(setter.log,
              (std::vector<std::string>{"begin drive", "begin threshold", "begin law",
                                        "begin output", "begin env_on", "begin cutoff2",
                                        "set drive", "set threshold", "set law", "set output",
                                        "set env_on", "set cutoff2", "end drive", "end threshold",
                                        "end law", "end output", "end env_on", "end cutoff2"}));
    EXPECT_EQ(params.cutoff2.plain(), params.cutoff2.default_plain());
    EXPECT_EQ(params.bypass.plain(), 1.0f);
    // Applying only moves parameters, so the name and the values to compare against are recorded
    // separately. The partial state still counts as unmodified because a parameter it doesn't name
    // is expected at its default.
    params.current_preset().set("Drum Bus Clip", partial);
    EXPECT_FALSE(params.current_preset().modified());
    // Applied again, nothing changes and nothing is sent.
    setter.log.clear();
    // This time the full state is used, with the erased entries back in it. It asks for the same
    // values as the partial one, so the count is 0.
    EXPECT_EQ(apply_preset_gestures(params.entries(), preset.state, setter), 0u);
    EXPECT_TRUE(setter.log.empty());
}

TEST(CurrentPreset, the_name_and_its_values_come_back_with_the_state) {
    ParameterSet saved;
    framework::SavedState values;
    values.params.emplace("drive", 4.5f);
    // Law is a choice, so its value is stored as an integer, while the live parameter is set
    // through the float 3.0. The comparison must treat the two as equal, or the preset would stay
    // modified at the end of this test.
    values.params.emplace("law", std::int32_t{3});
    saved.current_preset().set("Kick room", values);
    saved.drive.set_plain(4.5f);
    saved.law.set_plain(3.0f);
    saved.threshold.set_plain(-9.0f);  // changed since: modified
    const auto fields = saved.save_fields();
    ASSERT_EQ(fields.count("preset_name"), 1u);
    ASSERT_EQ(fields.count("preset_params"), 1u);
    EXPECT_EQ(fields.at("preset_name"), "Kick room");

    ParameterSet loaded;
    // load_fields restores the preset's name and values but doesn't move the live parameters, so
    // these are set first, as a state's parameters would be.
    loaded.drive.set_plain(4.5f);
    loaded.law.set_plain(3.0f);
    loaded.threshold.set_plain(-9.0f);
    loaded.load_fields(fields);
    EXPECT_EQ(loaded.current_preset().name(), "Kick room");
    EXPECT_TRUE(loaded.current_preset().modified());
    // The preset doesn't name threshold, so -9 was the only departure from it. With threshold back
    // at its default the preset is unmodified again, which shows that the flag is worked out from
    // the values and not stored.
    loaded.threshold.set_plain(loaded.threshold.default_plain());
    EXPECT_FALSE(loaded.current_preset().modified());
    // The fields describe the preset as it was set, not the live values, so moving threshold
    // leaves them the same.
    EXPECT_EQ(loaded.save_fields(), fields);
}

TEST(CurrentPreset, states_without_the_fields_or_with_damaged_ones_load_as_default) {
    const std::vector<std::map<std::string, std::string>> cases = {
        {},
        {{"preset_name", "Lost"}},
        {{"preset_name", "Lost"}, {"preset_params", "{not json"}},
        {{"preset_params", R"({"params":{},"fields":{}})"}},
        {{"preset_name", ""}, {"preset_params", R"({"params":{},"fields":{}})"}},
    };
    // A name without readable values, or values without a name, is not enough to restore a preset.
    // Each case first sets another preset, so a load that merely ignored bad fields would still
    // report "Before" and fail.
    for (const auto& fields : cases) {
        ParameterSet params;
        framework::SavedState values;
        values.params.emplace("drive", 2.0f);
        params.current_preset().set("Before", values);
        params.drive.set_plain(3.0f);
        params.load_fields(fields);
        EXPECT_EQ(params.current_preset().name(), "Default") << fields.size();
        // Drive stays at 3 while "Default" expects 0, so the fallback preset counts as modified.
        EXPECT_TRUE(params.current_preset().modified());
        EXPECT_EQ(params.drive.plain(), 3.0f) << "the settings keep their values";
    }
}

}  // namespace
}  // namespace sorn::plugin
