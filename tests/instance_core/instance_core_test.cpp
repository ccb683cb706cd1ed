// The instance core's promises that no host can provoke on demand: the
// lifecycle serialisation when a misbehaving host overlaps calls, and what a
// state load does to the smoothers and tells the processor. A small product whose processor can be
// held inside its calls makes the overlaps deterministic.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "sorn/framework/core/instance_core.h"
#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/params/bool_param.h"
#include "sorn/framework/params/choice_param.h"
#include "sorn/framework/params/float_param.h"

namespace sorn::framework {
namespace {

// A gate a thread waits at until the test opens it; `reached` tells the
// test that the thread is inside.
class Gate {
public:
    // Both flags stay set once raised: a thread that arrives after open() passes straight through,
    // so a gate serves one hold. Waiting gives up the mutex, which lets open() in.
    void wait_inside() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void wait_until_reached() {
        std::unique_lock lock(mutex_);
        // The flag, not the notification, is what counts, so it does not matter which side gets
        // here first.
        changed_.wait(lock, [&] { return reached_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// Counts a call before waiting at a gate, so a test can see that the call has entered while it is
// still held. The counters and switches are atomic because the test thread uses them while another
// thread is inside the processor.
class HeldProcessor final : public AudioProcessor {
public:
    bool initialize(const AudioLayout&, const BufferConfig&) override {
        ++initializes;
        if (hold_initialize) initialize_gate.wait_inside();
        return true;
    }
    void reset() override { ++resets; }
    void state_loaded() noexcept override { ++state_loads; }
    ProcessStatus process(AudioBuffer&) override {
        ++processes;
        if (hold_process) process_gate.wait_inside();
        return ProcessStatus::Normal;
    }

    std::atomic<int> initializes{0}, resets{0}, processes{0}, state_loads{0};
    std::atomic<bool> hold_initialize{false}, hold_process{false};
    Gate initialize_gate, process_gate;
};

constexpr std::array<std::string_view, 3> kShapes{"Round", "Square", "Saw"};

class SmallParams final : public PluginParams {
public:
    [[nodiscard]] std::span<const ParamEntry> entries() const override { return entries_; }
    // A fixed field, so that the saved JSON can be compared whole; load_fields() keeps what it was
    // given without feeding it back here.
    [[nodiscard]] std::map<std::string, std::string> save_fields() const override {
        return {{"look", "dark"}};
    }
    void load_fields(const std::map<std::string, std::string>& fields) override {
        loaded_fields = fields;
    }

    // 20 ms at 48 kHz is 960 samples, so one smoothed step after a change is still short of the
    // target. The ramp tests rely on that.
    FloatParam gain{FloatParamOptions("gain", "Gain", 0.0f, FloatRange::linear(0.0f, 24.0f))
                        .with_smoothing_ms(20.0f)};
    BoolParam mute{"mute", "Mute", false};
    ChoiceParam shape{"shape", "Shape", kShapes, 0};
    std::map<std::string, std::string> loaded_fields;

private:
    // Members are initialised in declaration order, so the table has to stay below the parameters
    // it is built from. Its order, gain, mute, shape, is also the order in the saved JSON.
    std::array<ParamEntry, 3> entries_ = entry_table<3>(gain, mute, shape);
};

class SmallInstance final : public PluginInstance {
public:
    PluginParams& params() override { return params_; }
    AudioProcessor& processor() override { return processor_; }
    SmallParams params_;
    HeldProcessor processor_;
};

class SmallProduct final : public PluginDescription {
public:
    [[nodiscard]] const PluginIdentity& identity() const override { return identity_; }
    [[nodiscard]] std::span<const AudioLayout> layouts() const override { return layouts_; }
    [[nodiscard]] std::unique_ptr<PluginInstance> create_instance() const override {
        return std::make_unique<SmallInstance>();
    }

private:
    PluginIdentity identity_ = [] {
        PluginIdentity id{};
        id.name = "Small";
        id.version = "1.0";
        return id;
    }();
    std::array<AudioLayout, 1> layouts_{{{"Stereo", 2, 2, "In", "Out"}}};
};

class InstanceCoreTest : public ::testing::Test {
protected:
    SmallProduct product;
    InstanceCore core{product};
    // The core is built from product, and the two references point into the instance the core
    // holds, so this order of declaration matters. The cast holds because SmallProduct creates
    // nothing but SmallInstance.
    SmallInstance& instance = static_cast<SmallInstance&>(core.instance());
    HeldProcessor& processor = instance.processor_;
    LogCapture log;
    const BufferConfig config{48000.0f, 1, 512};
};

TEST_F(InstanceCoreTest, activate_while_process_runs_is_refused_and_logged) {
    ASSERT_TRUE(core.activate(config));
    processor.hold_process = true;
    std::thread audio([&] {
        AudioBuffer buffer;
        core.process(buffer);
    });
    processor.process_gate.wait_until_reached();

    EXPECT_FALSE(core.activate(config));
    EXPECT_EQ(processor.initializes.load(), 1);
    EXPECT_TRUE(log.contains(lifecycle_messages::kActivateWhileProcessing));

    // Deactivation cannot be refused: it waits for the block to finish.
    std::thread release([&] { processor.process_gate.open(); });
    // The test thread waits here while the block is held, so the gate has to be opened from
    // another thread; opening it after this call would deadlock.
    core.deactivate();
    EXPECT_FALSE(core.is_active());
    release.join();
    audio.join();
}

TEST_F(InstanceCoreTest, a_second_activation_while_one_runs_fails_to_get_the_lock) {
    processor.hold_initialize = true;
    std::thread first([&] { EXPECT_TRUE(core.activate(config)); });
    processor.initialize_gate.wait_until_reached();

    // The first activation keeps the lock for as long as initialize() is held, so this one gives
    // up at once instead of waiting.
    EXPECT_FALSE(core.activate(config));
    EXPECT_TRUE(log.contains(lifecycle_messages::kActivateLockFailed));
    // The audio thread does not wait either: the block is skipped.
    AudioBuffer buffer;
    // A skipped block reports Normal too, so the processor's counter is what shows that it was not
    // called; reset() does report the refusal.
    EXPECT_EQ(core.process(buffer), ProcessStatus::Normal);
    EXPECT_FALSE(core.reset());
    EXPECT_EQ(processor.processes.load(), 0);
    EXPECT_EQ(processor.resets.load(), 0);

    processor.initialize_gate.open();
    first.join();
    EXPECT_EQ(processor.initializes.load(), 1);
    // The same call gets through now that the first activation has finished and left the core
    // active.
    EXPECT_EQ(core.process(buffer), ProcessStatus::Normal);
    EXPECT_EQ(processor.processes.load(), 1);
}

TEST_F(InstanceCoreTest, process_before_activation_is_logged_once_on_the_main_thread) {
    AudioBuffer buffer;
    for (int i = 0; i < 3; ++i)
        core.process(buffer);
    EXPECT_EQ(processor.processes.load(), 0);
    // None of the three calls reached the processor, and process() itself logged nothing; the
    // message waits for flush_deferred_logs(), which writes one line for all three.
    EXPECT_FALSE(log.contains(lifecycle_messages::kProcessBeforeInitialize));
    core.flush_deferred_logs();
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[ERROR sorn::framework] Process call without prior initialization call"),
              1);
}

TEST_F(InstanceCoreTest, a_state_loaded_while_active_lands_without_a_ramp) {
    ASSERT_TRUE(core.activate(config));
    ASSERT_TRUE(core.load_state_json(R"({"params":{"gain":{"f32":12.0}},"fields":{}})"));
    // The very first step already gives 12; with a ramp from 0 it would lie below.
    EXPECT_EQ(instance.params_.gain.next_smoothed(), 12.0f);

    // An ordinary change still glides.
    instance.params_.gain.set_plain(0.0f);
    EXPECT_GT(instance.params_.gain.next_smoothed(), 0.0f);
}

// A load is not automation: a ramp under way towards a value the state
// leaves out stops too, and the processor hears of every load that applied.
TEST_F(InstanceCoreTest, a_state_load_stops_every_ramp_and_tells_the_processor) {
    ASSERT_TRUE(core.activate(config));
    EXPECT_EQ(instance.params_.gain.next_smoothed(), 0.0f);  // the activation's reset
    instance.params_.gain.set_plain(12.0f);
    ASSERT_LT(instance.params_.gain.next_smoothed(), 12.0f) << "an ordinary change ramps";
    // This state names only mute. Gain keeps its target of 12, but its ramp is cut short, so the
    // next step gives exactly 12.
    ASSERT_TRUE(core.load_state_json(R"({"params":{"mute":{"bool":true}},"fields":{}})"));
    EXPECT_EQ(instance.params_.gain.next_smoothed(), 12.0f);
    EXPECT_EQ(processor.state_loads.load(), 1);

    // There is no fields object, so the load is refused and state_loaded() is not called again.
    EXPECT_FALSE(core.load_state_json(R"({"params":{}})"));
    EXPECT_EQ(processor.state_loads.load(), 1) << "a refused state changes nothing";
}

TEST_F(InstanceCoreTest, state_carries_kinds_and_fields_both_ways) {
    instance.params_.gain.set_plain(6.5f);
    instance.params_.mute.set_plain(1.0f);
    instance.params_.shape.set_plain(2.0f);
    EXPECT_EQ(
        core.state_json(),
        R"({"version":"1.0","params":{"gain":{"f32":6.5},"mute":{"bool":true},"shape":{"i32":2}},)"
        R"("fields":{"look":"dark"}})");

    // Gain comes as a bool where an f32 belongs and keeps 6.5, while the other entries still
    // apply: mute goes to 0, and Square is looked up in kShapes, giving index 1 in place of 2.
    const std::string json =
        R"({"params":{"gain":{"bool":true},"mute":{"bool":false},"shape":{"string":"Square"}},"fields":{"a":"b"}})";
    ASSERT_TRUE(core.load_state_json(json));
    EXPECT_EQ(instance.params_.gain.unmodulated_plain(), 6.5f) << "wrong kind skipped";
    EXPECT_EQ(instance.params_.mute.unmodulated_plain(), 0.0f);
    EXPECT_EQ(instance.params_.shape.unmodulated_plain(), 1.0f);
    EXPECT_EQ(instance.params_.loaded_fields, (std::map<std::string, std::string>{{"a", "b"}}));
    EXPECT_TRUE(log.contains("Loaded state (" + std::to_string(json.size()) + " bytes)"));
}

TEST_F(InstanceCoreTest, parameters_are_found_by_numeric_and_string_id) {
    EXPECT_EQ(core.find_param(param_hash("mute")), &instance.params_.mute);
    EXPECT_EQ(core.find_param("shape"), &instance.params_.shape);
    EXPECT_EQ(core.find_param(param_hash("volume")), nullptr);
    EXPECT_EQ(core.find_param("volume"), nullptr);
    EXPECT_EQ(core.param_id_of(instance.params_.gain), param_hash("gain"));
    // A parameter outside the instance's table has no id here, whatever its own id string says.
    BoolParam foreign{"foreign", "Foreign", false};
    EXPECT_FALSE(core.param_id_of(foreign).has_value());
}

}  // namespace
}  // namespace sorn::framework
