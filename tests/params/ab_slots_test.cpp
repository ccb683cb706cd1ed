// A/B: a swap exchanges every compared setting as one host gesture group,
// leaves how one listens alone, and both slots come back with the state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture_recorder.h"
#include "sorn/framework/log/log_capture.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::plugin {
namespace {

using Recorder = test::GestureRecorder;

// The active slot is itself part of the saved state. While A is active and both slots match there
// is nothing to save, but once B is active the state needs a field even though no setting changed.
TEST(AbSlots, a_fresh_instance_saves_no_fields_and_a_swap_changes_nothing) {
    ParameterSet params;
    EXPECT_TRUE(params.save_fields().empty());
    Recorder setter;
    // Both slots hold the defaults, so the swap finds no differing setting and sends no gesture.
    // It still flips the active slot.
    params.ab_slots().swap(setter);
    EXPECT_TRUE(setter.log.empty());
    EXPECT_EQ(params.ab_slots().active(), AbSlot::B);
    // B is active now, which a state must remember.
    EXPECT_EQ(params.save_fields().at("ab_active"), "B");
}

TEST(AbSlots, a_swap_exchanges_the_settings_as_one_gesture_group_and_keeps_the_listening) {
    ParameterSet params;
    params.drive.set_plain(6.0f);
    params.law.set_plain(2.0f);
    Recorder setter;
    params.ab_slots().swap(setter);  // to B: the defaults
    // Only the two settings that differ between the slots are sent. All the begins come before the
    // first set and all the ends after the last, so the gestures overlap and a host can take them
    // as one edit.
    EXPECT_EQ(setter.log, (std::vector<std::string>{"begin drive", "begin law", "set drive",
                                                    "set law", "end drive", "end law"}));
    EXPECT_EQ(params.drive.plain(), 0.0f);
    EXPECT_EQ(params.law.index(), 0);

    params.threshold.set_plain(-6.0f);  // B's own change
    params.bypass.set_plain(1.0f);
    params.listen.set_plain(1.0f);
    // Swapping back stores threshold -6 with B and brings back what A held: drive 6, law 2 and the
    // threshold of -1.5 it never changed. Bypass and listen belong to neither slot, so both stay
    // at 1.
    params.ab_slots().swap(setter);  // back to A
    EXPECT_EQ(params.ab_slots().active(), AbSlot::A);
    EXPECT_EQ(params.drive.plain(), 6.0f);
    EXPECT_EQ(params.law.index(), 2);
    EXPECT_EQ(params.threshold.plain(), -1.5f);
    EXPECT_EQ(params.bypass.plain(), 1.0f);
    EXPECT_EQ(params.listen.index(), 1);

    params.ab_slots().copy_active_to_other();
    EXPECT_FALSE(params.ab_slots().slots_differ());
    // The comparison uses the live parameters, so a plain set_plain is enough to make the slots
    // differ. Copying the other slot back then restores the 6 that copy_active_to_other stored
    // there, without changing which slot is active.
    params.drive.set_plain(3.0f);
    EXPECT_TRUE(params.ab_slots().slots_differ());
    params.ab_slots().copy_other_to_active(setter);
    EXPECT_EQ(params.drive.plain(), 6.0f);
    EXPECT_EQ(params.ab_slots().active(), AbSlot::A);
}

TEST(AbSlots, both_slots_come_back_with_the_state) {
    ParameterSet saved;
    saved.release.set_plain(500.0f);
    Recorder setter;
    saved.ab_slots().swap(setter);  // B active, A (in the other slot) has 500 ms
    saved.mode.set_plain(1.0f);
    const auto fields = saved.save_fields();
    // One field names the active slot and one holds the other slot's settings. The active slot's
    // own values travel as the state's ordinary parameters, which is why mode is set by hand on
    // the loading side.
    ASSERT_EQ(fields.size(), 2u);

    ParameterSet loaded;
    loaded.mode.set_plain(1.0f);  // the state's parameters land first
    loaded.load_fields(fields);
    EXPECT_EQ(loaded.ab_slots().active(), AbSlot::B);
    EXPECT_EQ(loaded.save_fields(), fields);
    // The swap shows that the other slot was really restored: mode returns to A's 0 and release to
    // A's 500, neither of which was set on this instance.
    loaded.ab_slots().swap(setter);
    EXPECT_EQ(loaded.mode.index(), 0);
    EXPECT_EQ(loaded.release.plain(), 500.0f);
}

TEST(AbSlots, a_state_without_slots_or_with_damaged_ones_loads_as_b_equals_a) {
    const std::vector<std::map<std::string, std::string>> cases = {
        {},
        {{"ab_active", "A"}, {"ab_other", "{\"params\":"}},
        {{"ab_active", "what"}},
    };
    // Each case starts with B active and the slots apart, drive 9 against 4, so the checks fail if
    // a load leaves the earlier slots in place.
    for (const auto& fields : cases) {
        ParameterSet params;
        Recorder setter;
        params.drive.set_plain(9.0f);
        params.ab_slots().swap(setter);  // B differs before the load
        params.drive.set_plain(4.0f);
        params.load_fields(fields);
        EXPECT_EQ(params.ab_slots().active(), AbSlot::A);
        EXPECT_FALSE(params.ab_slots().slots_differ());
        EXPECT_TRUE(params.save_fields().empty());
    }
    const framework::LogCapture log;
    ParameterSet params;
    params.load_fields({{"ab_other", "nope"}, {"colour", "red"}});
    EXPECT_TRUE(log.contains("The saved B settings are damaged; B starts as A"));
    EXPECT_TRUE(
        log.contains("Unknown serialized field name: colour (this may not be accurate "
                     "when using nested param structs)"));
}

}  // namespace
}  // namespace sorn::plugin
