// Saving and restoring through the component's streams: the JSON alone, read
// from the stream's position to its end, failures changing nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "plugin_host.h"
#include "signals.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Saves, loads and damages plug-in states through memory streams, then judges the result by the
// saved text, the controller's values, the log and the audio. This text is the exact state of an
// untouched instance, and several tests edit pieces of it to build other states. Values enter
// through the controller, through parameter changes or through a loaded state, and each route must
// show in the next save. The log is shared by the whole test process, so tests note its length
// first and search just what was added since.
const std::string kFreshState =
    R"({"version":"0.1.2","params":{"asymmetry":{"f32":0.0},"attack":{"f32":3.0},"buffer":{"f32":1.0},"bypass":{"bool":false},"cutoff1":{"f32":150.0},"cutoff2":{"f32":600.0},"detector":{"i32":0},"drive":{"f32":0.0},"env_on":{"bool":true},"hold":{"f32":30.0},"law":{"i32":0},"listen":{"i32":0},"mode":{"i32":0},"out_follow":{"bool":false},"output":{"f32":-2.0},"periods":{"f32":3.0},"release":{"f32":150.0},"step":{"f32":3.0},"threshold":{"f32":-1.5},"topology":{"i32":0}},"fields":{}})";

// A state that differs from the defaults in a few places, and leaves the
// rest out.
const std::string kChangedState =
    R"({"version":"0.0.9","params":{"bypass":{"bool":true},"law":{"i32":2},"threshold":{"f32":-6.25},"foo":{"f32":1.0},"mode":{"f32":1.0}},"fields":{}})";

// Reads every normalized value in the controller's index order, so two results can be compared
// directly as long as they come from the same parameter list.
std::vector<double> all_values(Plugin& plugin) {
    std::vector<double> values;
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        plugin.controller->getParameterInfo(i, info);
        values.push_back(plugin.controller->getParamNormalized(info.id));
    }
    return values;
}

TEST(Vst3State, fresh_instance_saves_the_json_alone_in_one_write) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    MemoryStream stream;
    const std::size_t mark = Module::get().log_text().size();
    ASSERT_EQ(plugin.component->getState(&stream), kResultOk);
    // The length is spelled out because the log line below and the short-write test, whose largest
    // limit is 476, depend on it.
    EXPECT_EQ(stream.data().size(), 477u);
    EXPECT_EQ(stream.data(), kFreshState);
    // A host stream that treats each write as a separate chunk would break a state sent in pieces,
    // so one call has to carry it all.
    EXPECT_EQ(stream.write_calls, 1);
    EXPECT_NE(Module::get().log_since(mark).find("Saved state (477 bytes)"), std::string::npos);
}

TEST(Vst3State, loads_from_the_stream_position_to_its_end) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    const std::string header = "HOST-CHUNK-HEADER:";
    const std::size_t mark = Module::get().log_text().size();
    // The stream holds 18 header bytes before the JSON and is positioned behind them. Rewinding to
    // the start would hand the header to the parser and fail.
    ASSERT_EQ(plugin.load(header + kChangedState, static_cast<std::int64_t>(header.size())),
              kResultOk);
    // The logged size counts the bytes read from the position onward, so the header must not be
    // included.
    EXPECT_NE(Module::get().log_since(mark).find("Loaded state (" +
                                                 std::to_string(kChangedState.size()) + " bytes)"),
              std::string::npos);
    // Visible through the controller at once; wrong kinds and unknown ids skipped.
    EXPECT_EQ(plugin.normalized("bypass"), 1.0);
    EXPECT_EQ(plugin.text("law", plugin.normalized("law")), "Firm knee");
    EXPECT_EQ(plugin.text("threshold", plugin.normalized("threshold")), "-6.25");
    // The state gives this integer parameter as a float, which is the wrong kind, so it keeps its
    // default rather than being converted.
    EXPECT_EQ(plugin.text("mode", plugin.normalized("mode")), "Saturator");
    // The state does not mention this parameter, and it reads as its default of -2.
    EXPECT_EQ(plugin.text("output", plugin.normalized("output")), "-2.00");
}

TEST(Vst3State, failed_loads_change_nothing) {
    // One way for a load to fail: the bytes and start position of the stream, and optionally a
    // function that breaks the stream before it is used.
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t position;
        void (*spoil)(MemoryStream&);
        const char* logged;  // a line the failure writes, or null
    };
    // The first rows have bad or absent content, the last three a good state behind a faulty
    // stream. Two of the bad texts ask for bypass to be on, so a loader that applied values before
    // finding the fault would be caught.
    const Case cases[] = {
        {"invalid JSON", "{\"version\":", 0, nullptr, nullptr},
        {"no fields", R"({"version":"0.1.2","params":{"bypass":{"bool":true}}})", 0, nullptr,
         nullptr},
        {"duplicate key", R"({"params":{},"params":{"bypass":{"bool":true}},"fields":{}})", 0,
         nullptr, nullptr},
        {"empty stream", "", 0, nullptr, nullptr},
        {"position at the end", kChangedState, static_cast<std::int64_t>(kChangedState.size()),
         nullptr, nullptr},
        {"seek fails", kChangedState, 0, [](MemoryStream& s) { s.fail_seeks = true; }, nullptr},
        {"read fails", kChangedState, 0, [](MemoryStream& s) { s.fail_reads = true; },
         "Failed to load state"},
        {"short read", kChangedState, 0, [](MemoryStream& s) { s.read_limit = 10; },
         "Failed to load state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin plugin;
        ASSERT_NE(plugin.component, nullptr);
        // Moves one value off its default, so a failed load that resets the parameters is noticed
        // as well as one that applies part of the state.
        plugin.controller->setParamNormalized(pid("drive"), 0.5);
        const std::vector<double> before = all_values(plugin);
        MemoryStream stream(c.bytes);
        stream.set_position(c.position);
        if (c.spoil != nullptr) {
            c.spoil(stream);
        }
        const std::size_t mark = Module::get().log_text().size();
        EXPECT_NE(plugin.component->setState(&stream), kResultOk);
        // Exact equality over all parameters: a failed load may not even nudge a value through a
        // conversion and back.
        EXPECT_EQ(all_values(plugin), before);
        const std::string log = Module::get().log_since(mark);
        if (c.logged != nullptr) {
            EXPECT_NE(log.find(std::string("[ERROR sorn::framework] ") + c.logged),
                      std::string::npos)
                << log;
        }
        // Holds for every row, including those for which no particular error line is expected.
        EXPECT_EQ(log.find("Loaded state"), std::string::npos);
    }
}

TEST(Vst3State, save_into_a_stream_that_falls_short_fails) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    // Covers a stream that takes nothing, one that takes a part, and one that stops a single byte
    // before the 477 of a full state.
    for (int limit : {0, 100, 476}) {
        SCOPED_TRACE(limit);
        MemoryStream stream;
        stream.write_limit = limit;
        const std::size_t mark = Module::get().log_text().size();
        EXPECT_NE(plugin.component->getState(&stream), kResultOk);
        const std::string log = Module::get().log_since(mark);
        EXPECT_NE(log.find("[ERROR sorn::framework] Failed to save state"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("Saved state"), std::string::npos);
    }
    MemoryStream broken;
    // Here the write call itself reports failure, whereas the limited streams above accept fewer
    // bytes than they were offered.
    broken.fail_writes = true;
    EXPECT_NE(plugin.component->getState(&broken), kResultOk);
}

// Hosts restore the controller through setComponentState; the controller's
// own state is empty both ways.
TEST(Vst3State, controller_follows_the_component_state) {
    Plugin plugin;
    ASSERT_NE(plugin.controller, nullptr);
    MemoryStream component_state(kChangedState);
    ASSERT_EQ(plugin.controller->setComponentState(&component_state), kResultOk);
    EXPECT_EQ(plugin.normalized("bypass"), 1.0);
    EXPECT_EQ(plugin.text("law", plugin.normalized("law")), "Firm knee");

    MemoryStream own;
    EXPECT_EQ(plugin.controller->getState(&own), kResultOk);
    EXPECT_TRUE(own.data().empty());
    MemoryStream empty;
    EXPECT_EQ(plugin.controller->setState(&empty), kResultOk);
    // The empty controller state is accepted but must not reset what the component state has just
    // set.
    EXPECT_EQ(plugin.normalized("bypass"), 1.0);
}

TEST(Vst3State, save_then_load_restores_every_value) {
    Plugin first;
    ASSERT_NE(first.controller, nullptr);
    for (int32 i = 0; i < first.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        first.controller->getParameterInfo(i, info);
        // Gives neighbouring parameters different positions, 0.30, 0.33, 0.36 and so on, so values
        // restored to the wrong parameter are likely to show. The formula stays within 0 to 1 up
        // to index 23.
        first.controller->setParamNormalized(info.id, 0.3 + 0.03 * i);
    }
    const std::string saved = first.save();
    Plugin second;
    ASSERT_EQ(second.load(saved), kResultOk);
    // The state holds plain values, so a float with a step size comes back
    // on its step: the same value, though not always the same normalized
    // position the host set.
    for (int32 i = 0; i < first.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        first.controller->getParameterInfo(i, info);
        SCOPED_TRACE(to_utf8(info.title));
        const double restored = second.controller->getParamNormalized(info.id);
        // Compares plain values, because snapping to a step can move the normalized position while
        // the value stays the same.
        EXPECT_EQ(second.controller->normalizedParamToPlain(info.id, restored),
                  first.controller->normalizedParamToPlain(
                      info.id, first.controller->getParamNormalized(info.id)));
        String128 shown_first{}, shown_second{};
        first.controller->getParamStringByValue(
            info.id, first.controller->getParamNormalized(info.id), shown_first);
        second.controller->getParamStringByValue(info.id, restored, shown_second);
        EXPECT_EQ(to_utf8(shown_second), to_utf8(shown_first));
    }
    // Saving the restored instance must give the same text, so repeated save and load cycles
    // cannot drift.
    EXPECT_EQ(second.save(), saved);
}

// Replaces the first occurrence of a piece of the JSON. If the piece is missing, the test is
// marked as failed and the text comes back unchanged, since calling replace with npos would throw.
std::string with(std::string json, const std::string& from, const std::string& to) {
    const auto at = json.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? json : json.replace(at, from.size(), to);
}

// Hosts keep a single-precision copy of every normalized value and send it
// back after restoring a state, to the controller and in the processor's
// parameter changes: the state must come through that unchanged.
TEST(Vst3State, values_the_host_sends_back_in_single_precision_keep_the_state) {
    std::vector<std::string> states{kFreshState};
    // Values a user types, the ends of ranges and a drive off its step, as an
    // older or hand-edited state may hold.
    std::string typed = kFreshState;
    // Each pair matches a default exactly as the fresh state prints it, so a changed default makes
    // with() report the missing piece instead of silently testing less.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("release":{"f32":150.0})", R"("release":{"f32":80.0})"},
             {R"("drive":{"f32":0.0})", R"("drive":{"f32":7.3149})"},
             {R"("threshold":{"f32":-1.5})", R"("threshold":{"f32":0.0})"},
             {R"("output":{"f32":-2.0})", R"("output":{"f32":-24.0})"},
             {R"("hold":{"f32":30.0})", R"("hold":{"f32":0.0})"},
             {R"("cutoff1":{"f32":150.0})", R"("cutoff1":{"f32":20.0})"},
             {R"("cutoff2":{"f32":600.0})", R"("cutoff2":{"f32":12000.0})"},
             {R"("attack":{"f32":3.0})", R"("attack":{"f32":7.7})"},
             {R"("periods":{"f32":3.0})", R"("periods":{"f32":2.2})"},
             {R"("law":{"i32":0})", R"("law":{"i32":3})"}}) {
        typed = with(typed, from, to);
    }
    states.push_back(typed);
    // Positions across every range, set by the host and saved.
    for (int k = 0; k <= 16; ++k) {
        Plugin source;
        ASSERT_NE(source.controller, nullptr);
        for (int32 i = 0; i < source.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            source.controller->getParameterInfo(i, info);
            // Seventeen evenly spaced positions including both ends, 0 and 1. With the fresh and
            // the typed state this makes 19 states to check.
            source.controller->setParamNormalized(info.id, k / 16.0);
        }
        states.push_back(source.save());
    }

    for (std::size_t s = 0; s < states.size(); ++s) {
        SCOPED_TRACE(s);
        const std::string& saved = states[s];
        Plugin restored;
        ASSERT_EQ(restored.load(saved), kResultOk);
        ParameterChanges echo;
        for (int32 i = 0; i < restored.controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            restored.controller->getParameterInfo(i, info);
            // Rounds to float and widens again, as a host's copy does: 0.1 comes back as about
            // 0.1000000015. Taken as a new value, such a difference could alter the saved plain
            // value.
            const auto copy = static_cast<double>(
                static_cast<float>(restored.controller->getParamNormalized(info.id)));
            ASSERT_EQ(restored.controller->setParamNormalized(info.id, copy), kResultOk);
            echo.add(info.id, 0, copy);
        }
        // Checks the controller's route alone, before the same copies go through the processor, so
        // a failure shows which of the two changed the state.
        EXPECT_EQ(restored.save(), saved);

        restored.start();
        Planar audio = sine(2, 64, 0.5);
        ASSERT_EQ(restored.process(audio, &echo), kResultOk);
        // The echo is sent a second time without audio, because a block with samples and an empty
        // flush must both leave the state alone.
        ASSERT_EQ(restored.flush(echo), kResultOk);
        EXPECT_EQ(restored.save(), saved);
    }
}

// One float step is the smallest change a host can send, and it is taken.
TEST(Vst3State, a_value_one_float_step_away_is_a_change) {
    Plugin plugin;
    ASSERT_EQ(plugin.load(kFreshState), kResultOk);
    for (int32 i = 0; i < plugin.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        plugin.controller->getParameterInfo(i, info);
        SCOPED_TRACE(to_utf8(info.title));
        const auto now = static_cast<float>(plugin.controller->getParamNormalized(info.id));
        // Steps toward the far end of the range, so the result stays within 0 to 1: a value at 1.0
        // goes down to about 0.99999994, and one at 0.0 goes up to the smallest positive float.
        // This is the counterpart to the echo test, where an equal float must count as no change.
        const auto to = static_cast<double>(std::nextafter(now, now < 0.5f ? 1.0f : 0.0f));
        ParameterChanges changes;
        changes.add(info.id, 0, to);
        ASSERT_EQ(plugin.flush(changes), kResultOk);
        // A parameter with discrete steps may snap back to its old step, so the exact value is
        // required just of those that report no steps.
        if (info.stepCount == 0) {
            EXPECT_EQ(plugin.controller->getParamNormalized(info.id), to);
        }
    }
    EXPECT_NE(plugin.save(), kFreshState);
}

// Automation the host recorded for "Bypass" under its numeric id reaches it
// again after a save and reload, and the audio follows.
TEST(Vst3State, bypass_persists_through_save_and_reload) {
    std::string saved;
    {
        Plugin plugin;
        ASSERT_NE(plugin.component, nullptr);
        plugin.start();
        ParameterChanges changes;
        changes.add(pid("bypass"), 0, 1.0);
        Planar audio = sine(2, 256, 1.5);
        ASSERT_EQ(plugin.process(audio, &changes), kResultOk);
        EXPECT_EQ(plugin.normalized("bypass"), 1.0);
        // Saved while the plug-in is still running, and kept outside the block so that it outlives
        // this instance.
        saved = plugin.save();
    }
    EXPECT_NE(saved.find(R"("bypass":{"bool":true})"), std::string::npos);
    Plugin restored;
    // Loading before start() means that bypass is already on when processing begins.
    ASSERT_EQ(restored.load(saved), kResultOk);
    EXPECT_EQ(restored.normalized("bypass"), 1.0);
    restored.start();
    // A peak of 1.5 would be limited if bypass were off, so an output equal to the input cannot
    // come about by accident.
    const Planar input = sine(2, 512, 1.5);
    Planar output;
    ASSERT_EQ(restored.process(input, output), kResultOk);
    EXPECT_EQ(output, input);  // bypassed from activation: bit-identical

    ParameterChanges off;
    off.add(pid("bypass"), 0, 0.0);
    ASSERT_EQ(restored.flush(off), kResultOk);
    EXPECT_EQ(restored.normalized("bypass"), 0.0);
}

// A state loaded while audio runs is heard from the next block on.
TEST(Vst3State, loaded_state_reaches_the_next_block) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    plugin.start();
    Planar audio = sine(2, 480, 0.1);
    ASSERT_EQ(plugin.process(audio), kResultOk);
    EXPECT_NE(audio[0][100], 0.0f);
    std::string removed = kFreshState;
    // The replaced piece is 18 characters long and its replacement has the same length, so only
    // the digit changes.
    removed.replace(removed.find(R"("listen":{"i32":0})"), 18, R"("listen":{"i32":1})");
    // Loaded between two blocks without stopping or restarting, so the running processor has to
    // pick up the new values by itself.
    ASSERT_EQ(plugin.load(removed), kResultOk);
    // Below the threshold nothing is removed: exact zeros.
    audio = sine(2, 480, 0.1, 0.01, 480);
    ASSERT_EQ(plugin.process(audio), kResultOk);
    for (const auto& channel : audio) {
        for (float s : channel) {
            // Applies from sample 0 of the block, so the switch must be complete before the first
            // sample is written.
            ASSERT_EQ(s, 0.0f);
        }
    }
}

}  // namespace
}  // namespace sorn::test::vst3
