// The order hosts drive an instance in: setup, activate, process, stop,
// deactivate, again and again, at any sample rate; and what is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plugin_host.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "signals.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(Vst3Lifecycle, activation_before_setup_is_refused) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    const std::size_t mark = Module::get().log_text().size();
    EXPECT_NE(plugin.component->setActive(true), kResultOk);
    EXPECT_NE(Module::get().log_since(mark).find(
                  "[ERROR sorn::framework] Host tried to activate plugin before setting up "
                  "processing"),
              std::string::npos);
    EXPECT_NE(plugin.processor->setProcessing(true), kResultOk);
    // Nothing is processed: the audio passes untouched.
    const Planar input = sine(2, 64, 3.0);
    Planar output;
    ASSERT_EQ(plugin.process(input, output), kResultOk);
    EXPECT_EQ(output, input);
    // Set up, it activates.
    ASSERT_EQ(plugin.setup(48000.0, 512), kResultOk);
    EXPECT_EQ(plugin.component->setActive(true), kResultOk);
    EXPECT_EQ(plugin.component->setActive(false), kResultOk);
}

TEST(Vst3Lifecycle, process_without_activation_is_logged_later) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    const std::size_t mark = Module::get().log_text().size();
    const Planar input = sine(2, 64, 0.5);
    Planar output;
    ASSERT_EQ(plugin.process(input, output), kResultOk);
    EXPECT_EQ(output, input);
    // The audio thread does not log; the next main-thread call does.
    plugin.start();
    EXPECT_NE(Module::get().log_since(mark).find(
                  "[ERROR sorn::framework] Process call without prior initialization call"),
              std::string::npos);
}

// Cycles through sample rates and block sizes as a validator does: every
// activation rebuilds the processor for the new rate, and the output stays
// finite and under the ceiling.
TEST(Vst3Lifecycle, activation_cycles_at_every_sample_rate) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    const double most = std::pow(10.0, -2.5 / 20.0) + 1e-6;
    const double rates[] = {22050.0, 32000.0,  44100.0,  48000.0, 88200.0,
                            96000.0, 176400.0, 192000.0, 384000.0};
    const int blocks[] = {1, 64, 333, 1024, 4096};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        for (int cycle = 0; cycle < 2; ++cycle) {
            plugin.start(rate, 4096);
            std::size_t at = 0;
            for (int block : blocks) {
                Planar audio = sine(2, static_cast<std::size_t>(block), 3.0, 441.0 / rate, at);
                at += static_cast<std::size_t>(block);
                ASSERT_EQ(plugin.process(audio), kResultOk);
                for (const auto& channel : audio) {
                    for (float s : channel) {
                        ASSERT_TRUE(std::isfinite(s));
                        ASSERT_LE(std::fabs(s), most);
                    }
                }
            }
            // Processing stopped and started again without deactivating.
            EXPECT_EQ(plugin.processor->setProcessing(false), kResultOk);
            EXPECT_EQ(plugin.processor->setProcessing(true), kResultOk);
            plugin.stop();
        }
    }
}

// Starting processing resets the processor: the same input after a restart
// gives the same output as on a fresh start.
TEST(Vst3Lifecycle, starting_processing_resets) {
    const Planar input = sine(2, 2048, 3.0, 0.004);
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    plugin.start();
    Planar first;
    ASSERT_EQ(plugin.process(input, first), kResultOk);
    ASSERT_EQ(plugin.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(plugin.processor->setProcessing(true), kResultOk);
    Planar second;
    ASSERT_EQ(plugin.process(input, second), kResultOk);
    // The output gain and bypass mix are kept over a reset, so compare after
    // the fade-in, where chain state alone decides.
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 1200; i < 2048; ++i) {
            ASSERT_EQ(first[c][i], second[c][i]) << c << "/" << i;
        }
    }
}

// What hosts and validators do besides the plain order: repeated calls, and
// terminate with initialize in between, which keeps the processing setup.
TEST(Vst3Lifecycle, repeated_and_reordered_transitions) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    ASSERT_EQ(plugin.setup(44100.0, 512), kResultOk);
    const std::size_t mark = Module::get().log_text().size();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(plugin.component->setActive(true), kResultOk);
        EXPECT_EQ(plugin.component->setActive(true), kResultOk);
        EXPECT_EQ(plugin.processor->setProcessing(true), kResultOk);
        EXPECT_EQ(plugin.processor->setProcessing(true), kResultOk);
        Planar audio = sine(2, 300, 3.0);
        ASSERT_EQ(plugin.process(audio), kResultOk);
        float peak = 0.0f;
        for (float x : audio[0]) {
            peak = std::max(peak, std::fabs(x));
        }
        // Limited under the ceiling, so it was processed.
        EXPECT_GT(peak, 0.3f);
        EXPECT_LE(peak, std::pow(10.0f, -2.5f / 20.0f) + 1e-6f);
        EXPECT_EQ(plugin.processor->setProcessing(false), kResultOk);
        EXPECT_EQ(plugin.processor->setProcessing(false), kResultOk);
        EXPECT_EQ(plugin.component->setActive(false), kResultOk);
        EXPECT_EQ(plugin.component->setActive(false), kResultOk);
        EXPECT_EQ(plugin.component->terminate(), kResultOk);
        EXPECT_EQ(plugin.component->initialize(nullptr), kResultOk);
    }
    // Terminated while still processing: a clean stop, then a fresh start.
    plugin.start();
    EXPECT_EQ(plugin.component->terminate(), kResultOk);
    EXPECT_EQ(plugin.component->initialize(nullptr), kResultOk);
    plugin.start();
    EXPECT_EQ(Module::get().log_since(mark).find("[ERROR"), std::string::npos)
        << Module::get().log_since(mark);
}

TEST(Vst3Lifecycle, interfaces_of_the_one_object) {
    Plugin plugin;
    ASSERT_NE(plugin.component, nullptr);
    void* p = nullptr;
    EXPECT_EQ(plugin.controller->queryInterface(IComponent::iid, &p), kResultOk);
    EXPECT_EQ(p, static_cast<void*>(plugin.component));
    static_cast<IComponent*>(p)->release();
    EXPECT_EQ(plugin.component->queryInterface(IProcessContextRequirements::iid, &p), kResultOk);
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(p)->getProcessContextRequirements(), 0u);
    static_cast<IProcessContextRequirements*>(p)->release();
    EXPECT_EQ(plugin.component->queryInterface(IConnectionPoint::iid, &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
    TUID cid{};
    EXPECT_NE(plugin.component->getControllerClassId(cid), kResultOk);
    // Initializing the controller side as well is harmless.
    EXPECT_EQ(plugin.controller->initialize(nullptr), kResultOk);

    RecordingHandler handler;
    EXPECT_EQ(plugin.controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.references(), 2);
    EXPECT_EQ(plugin.controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.references(), 1);
    // The editor's view holds the instance while the host holds the view.
    IPlugView* view = plugin.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(plugin.controller->createView("other"), nullptr);
}

}  // namespace
}  // namespace sorn::test::vst3
