// Processing as hosts call it: automation inside a block at its sample
// offsets, parameter flushes, in place and out of place, silence flags, any
// block size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugin_host.h"
#include "signals.h"
#include "support/allocation_counter.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Feeds sines, an impulse and silence through plug-in instances and checks the samples, flags and
// result codes that come back. Where two ways of processing must agree, each way gets its own new
// instance, because the limiter carries state from block to block. Bus layouts are requested
// before activation, then the instance is started, then blocks are processed. The allocation test
// skips the helper calls and fills the host structures itself, so that its own code allocates
// nothing while the count runs.
TEST(Vst3Process, automation_takes_effect_at_its_sample_offset) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    plugin.start();
    // "Removed" plays only what the limiter took away: exact zeros for a
    // quiet signal, so the switching points show sample for sample.
    ParameterChanges changes;
    // Both points belong to one parameter, so samples 100 to 299 must be zero, and sample 300 is
    // the first to carry the normal output again.
    changes.add(pid("listen"), 100, 1.0);
    changes.add(pid("listen"), 300, 0.0);
    changes.add(pid("asymmetry"), 0, 0.0);  // a second queue, due at once
    // The peak of 0.1 is -20 dB, far below the default threshold of -1.5 dB, so the limiter has
    // nothing to take away.
    Planar audio = sine(2, 480, 0.1);
    ASSERT_EQ(plugin.process(audio, &changes), kResultOk);
    for (const auto& channel : audio) {
        for (std::size_t i = 0; i < channel.size(); ++i) {
            if (i >= 100 && i < 300) {
                ASSERT_EQ(channel[i], 0.0f) << i;
            } else if (i % 50 == 7) {  // away from the sine's zero crossings
                // The period is 100 samples, so channel 0 crosses zero at multiples of 50 and
                // channel 1, shifted by one radian, near 34 and 84. Offsets 7, 57, 107 and so on
                // stay clear of both.
                ASSERT_NE(channel[i], 0.0f) << i;
            }
        }
    }
    // The controller must end on the last point of the block, not on the 1.0 sent before it.
    EXPECT_EQ(plugin.normalized("listen"), 0.0);
}

// A change at offset k inside one block gives the same bits as two blocks
// split at k with the change at the start of the second: block boundaries
// are invisible.
TEST(Vst3Process, offsets_match_split_blocks) {
    // A peak of 1.8 is about +5 dB, so the limiter is working across both cuts, and any state lost
    // or restarted at a block boundary would show in the output.
    const Planar input = sine(2, 1000, 1.8, 0.013);
    Planar one;
    {
        Plugin plugin;
        plugin.start();
        ParameterChanges changes;
        changes.add(pid("threshold"), 437, 0.5);
        changes.add(pid("mode"), 611, 1.0);
        ASSERT_EQ(plugin.process(input, one, &changes), kResultOk);
    }
    Planar split(2);
    {
        Plugin plugin;
        plugin.start();
        // The pieces are 437, 174 and 389 samples long, cut exactly where the single block has its
        // two changes.
        const int cuts[] = {0, 437, 611, 1000};
        for (int k = 0; k < 3; ++k) {
            Planar piece(2), out;
            for (int c = 0; c < 2; ++c) {
                piece[c].assign(input[c].begin() + cuts[k], input[c].begin() + cuts[k + 1]);
            }
            ParameterChanges changes;
            // Offset 0 of the second piece is sample 437 of the whole signal, and offset 0 of the
            // third is sample 611.
            if (k == 1) changes.add(pid("threshold"), 0, 0.5);
            if (k == 2) changes.add(pid("mode"), 0, 1.0);
            ASSERT_EQ(plugin.process(piece, out, &changes), kResultOk);
            for (int c = 0; c < 2; ++c) {
                split[c].insert(split[c].end(), out[c].begin(), out[c].end());
            }
        }
    }
    // Compared without tolerance: a change applied even one sample early or late would fail here.
    EXPECT_EQ(one, split);
}

TEST(Vst3Process, variable_block_sizes_give_the_same_output) {
    const Planar input = sine(2, 8192, 2.5, 0.0071);
    Planar reference;
    {
        Plugin plugin;
        // The reference goes through as one block of 8192, more than the default maximum of 4096,
        // so the limit is raised. The second instance gets the same setup to keep the two
        // comparable.
        plugin.start(48000.0, 8192);
        ASSERT_EQ(plugin.process(input, reference), kResultOk);
    }
    Plugin plugin;
    plugin.start(48000.0, 8192);
    // One round of these sizes covers 5662 samples. The second round adds 1, 7, 43 and 512, which
    // leaves 1967, so its 4096 is cut to that and the twelfth block is the last.
    const std::size_t sizes[] = {1, 7, 43, 512, 4096, 3, 1000};
    Planar joined(2);
    std::size_t at = 0;
    for (std::size_t k = 0; at < 8192; ++k) {
        // The loop runs while samples are left, so the subtraction cannot wrap and a block is
        // never empty.
        const std::size_t n = std::min(sizes[k % 7], 8192 - at);
        Planar piece(2), out;
        for (int c = 0; c < 2; ++c) {
            piece[c].assign(input[c].begin() + static_cast<std::ptrdiff_t>(at),
                            input[c].begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        ASSERT_EQ(plugin.process(piece, out), kResultOk);
        for (int c = 0; c < 2; ++c) {
            joined[c].insert(joined[c].end(), out[c].begin(), out[c].end());
        }
        at += n;
    }
    EXPECT_EQ(joined, reference);
}

TEST(Vst3Process, flush_with_zero_samples_and_no_buffers) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    // Hosts flush parameters while processing is stopped, too.
    ParameterChanges changes;
    // No setup or activation has happened yet, so this change has to reach the controller without
    // a running processor.
    changes.add(pid("law"), 0, 1.0);
    ASSERT_EQ(plugin.flush(changes), kResultOk);
    EXPECT_EQ(plugin.normalized("law"), 1.0);

    plugin.start();
    ParameterChanges more;
    more.add(pid("law"), 0, 0.2);
    // This point follows the 0.2 at offset 0 and must win, although the block has no sample 5.
    more.add(pid("law"), 5, 1.0 / 3.0);  // offsets beyond an empty block still land
    more.add(0x7ffffff0u, 0, 1.0);       // unknown ids are ignored
    ASSERT_EQ(plugin.flush(more), kResultOk);
    // One third has no exact binary form and may be rounded on its way through the plug-in, hence
    // the small tolerance.
    EXPECT_NEAR(plugin.normalized("law"), 1.0 / 3.0, 1e-6);
}

TEST(Vst3Process, out_of_place_never_writes_the_input) {
    const Planar input = sine(2, 777, 2.0);
    // The host hands the plug-in pointers into `input`; the copy shows whether
    // anything wrote through them.
    const Planar kept = input;  // NOLINT(performance-unnecessary-copy-initialization)
    // The in-place run overwrites its buffer, so it works on a copy and leaves the shared input
    // intact for the comparisons.
    Planar out_of_place, in_place = input;
    {
        Plugin plugin;
        plugin.start();
        ASSERT_EQ(plugin.process(input, out_of_place), kResultOk);
        EXPECT_EQ(input, kept);
    }
    {
        Plugin plugin;
        plugin.start();
        ASSERT_EQ(plugin.process(in_place), kResultOk);
    }
    EXPECT_EQ(out_of_place, in_place);
    EXPECT_NE(out_of_place, input);  // the limiter did work
}

TEST(Vst3Process, zero_latency_and_the_ceiling_held) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    EXPECT_EQ(plugin.processor->getLatencySamples(), 0u);
    EXPECT_EQ(plugin.processor->getTailSamples(), 0u);
    plugin.start();
    Planar impulse(2, std::vector<float>(64, 0.0f));
    impulse[0][0] = impulse[1][0] = 0.5f;
    ASSERT_EQ(plugin.process(impulse), kResultOk);
    // The impulse sits at sample 0, so a nonzero first output sample confirms in the audio the
    // latency of zero reported above.
    EXPECT_NE(impulse[0][0], 0.0f);
    EXPECT_NE(impulse[1][0], 0.0f);

    // Ceiling -0.5 dB (threshold plus buffer), output -2 dB.
    const double most = std::pow(10.0, -2.5 / 20.0) + 1e-6;
    // A peak of 4.0 is about +12 dB against a permitted 10^(-2.5/20), roughly 0.75. The bound is
    // checked from the first sample, so an overshoot while the limiter starts to react would fail
    // as well.
    Planar loud = sine(2, 4096, 4.0, 0.003);
    ASSERT_EQ(plugin.process(loud), kResultOk);
    for (const auto& channel : loud) {
        for (float s : channel) {
            ASSERT_LE(std::fabs(s), most);
        }
    }
}

TEST(Vst3Process, silence_flags) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    plugin.start();
    const Planar silence(2, std::vector<float>(256, 0.0f));
    Planar out;
    std::uint64_t flags = 0;
    // Bit c of a flag word stands for channel c, so 0x3 marks both channels of a stereo bus as
    // silent.
    ASSERT_EQ(plugin.process(silence, out, nullptr, 0x3, &flags), kResultOk);
    EXPECT_EQ(out, silence);
    EXPECT_EQ(flags, 0x3u);

    // Flags on the input that the data contradicts are the host's business;
    // the output flags say what the output holds.
    const Planar music = sine(2, 256, 0.5);
    ASSERT_EQ(plugin.process(music, out, nullptr, 0x3, &flags), kResultOk);
    EXPECT_EQ(flags, 0u);
    EXPECT_NE(out[0][7], 0.0f);

    // One silent channel beside a loud one: the limiter's shared gain keeps
    // the silent one at exact zeros, and only it is flagged.
    Planar half = sine(2, 256, 3.0);
    std::fill(half[0].begin(), half[0].end(), 0.0f);
    ASSERT_EQ(plugin.process(half, out, nullptr, 0x1, &flags), kResultOk);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_EQ(out[0], half[0]);
}

// One layout request and what must hold after it. A refused request leaves the layout as it was,
// so the channel count of a refused row comes from the last accepted row above it: 5.1 after mono
// still gives 1. The order of the rows therefore matters.
struct Arrangement {
    const char* name;
    std::vector<SpeakerArrangement> ins, outs;
    bool accepted;
    int32 channels;  // after the request
};

TEST(Vst3Process, bus_arrangements) {
    const Arrangement cases[] = {
        {"mono", {SpeakerArr::kMono}, {SpeakerArr::kMono}, true, 1},
        {"5.1 refused, mono kept", {SpeakerArr::k51}, {SpeakerArr::k51}, false, 1},
        {"stereo", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, true, 2},
        {"mono in, stereo out", {SpeakerArr::kMono}, {SpeakerArr::kStereo}, false, 2},
        {"two input buses",
         {SpeakerArr::kStereo, SpeakerArr::kStereo},
         {SpeakerArr::kStereo},
         false,
         2},
        {"no buses", {}, {}, false, 2},
    };
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    EXPECT_EQ(plugin.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(plugin.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(plugin.component->getBusCount(kEvent, kInput), 0);
    // Each case is copied because the interface takes pointers to non-const arrangements, which a
    // const row could not supply.
    for (Arrangement c : cases) {
        SCOPED_TRACE(c.name);
        const tresult result =
            plugin.processor->setBusArrangements(c.ins.data(), static_cast<int32>(c.ins.size()),
                                                 c.outs.data(), static_cast<int32>(c.outs.size()));
        // Checks just whether the request was accepted, without tying a refusal to a particular
        // error code.
        EXPECT_EQ(result == kResultOk, c.accepted);
        for (BusDirection dir : {kInput, kOutput}) {
            BusInfo info{};
            ASSERT_EQ(plugin.component->getBusInfo(kAudio, dir, 0, info), kResultOk);
            EXPECT_EQ(info.channelCount, c.channels);
            EXPECT_EQ(to_utf8(info.name), dir == kInput ? "Input" : "Output");
            EXPECT_EQ(info.busType, kMain);
            EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
            SpeakerArrangement arr = 0;
            // The layout is reported in two places, the component's bus info and the processor's
            // arrangement, and both must agree after every request.
            ASSERT_EQ(plugin.processor->getBusArrangement(dir, 0, arr), kResultOk);
            EXPECT_EQ(arr, c.channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        }
    }
    BusInfo info{};
    // The single audio bus has index 0, so index 1 is out of range, and there is no event bus to
    // describe at all.
    EXPECT_NE(plugin.component->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_NE(plugin.component->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(plugin.component->activateBus(kAudio, kInput, 0, true), kResultOk);
    EXPECT_NE(plugin.component->activateBus(kAudio, kInput, 1, true), kResultOk);
}

TEST(Vst3Process, mono_layout_processes_one_channel) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    SpeakerArrangement mono = SpeakerArr::kMono;
    // This has to come before start(), since the layout is fixed once the plug-in is active. One
    // variable serves as both the input and the output list.
    ASSERT_EQ(plugin.processor->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    plugin.start();
    // While active, only the current layout can be confirmed.
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_NE(plugin.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(plugin.processor->setBusArrangements(&mono, 1, &mono, 1), kResultOk);

    const Planar input = sine(1, 1024, 3.0);
    Planar output;
    ASSERT_EQ(plugin.process(input, output), kResultOk);
    const double most = std::pow(10.0, -2.5 / 20.0) + 1e-6;
    for (float s : output[0]) {
        ASSERT_LE(std::fabs(s), most);
    }
    // A silent output would also pass the ceiling check, so this makes sure that signal came
    // through.
    EXPECT_NE(output[0][5], 0.0f);
}

// The host's audio thread: starting, blocks with automation inside them, a
// flush and stopping allocate nothing, in the real library.
TEST(Vst3Process, the_audio_thread_never_allocates) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows library has its own heap, not the test's counted operator new";
#else
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    // Setup and activation run before counting begins, so they are free to allocate. start() is
    // not used because it would also call setProcessing(true), which belongs inside the counted
    // part.
    ASSERT_EQ(plugin.setup(48000.0, 512), kResultOk);
    ASSERT_EQ(plugin.component->setActive(true), kResultOk);

    ParameterChanges changes;
    changes.add(pid("threshold"), 3, 0.5);
    changes.add(pid("mode"), 9, 1.0);
    // Offsets 200 and 400 lie inside a 512-sample block but past the end of a 17-sample one, and
    // the loop below sends both kinds.
    changes.add(pid("detector"), 200, 1.0);
    changes.add(pid("bypass"), 400, 1.0);
    Planar input = sine(2, 512, 2.0);
    Planar output(2, std::vector<float>(512));
    // These pointers stay valid because neither buffer is resized after this point.
    float* in_ptrs[] = {input[0].data(), input[1].data()};
    float* out_ptrs[] = {output[0].data(), output[1].data()};
    AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = in_ptrs;
    out.channelBuffers32 = out_ptrs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    // Value initialization leaves the sample count, bus counts and buffer pointers at zero, which
    // makes this a pure parameter flush.
    ProcessData flush{};
    flush.symbolicSampleSize = kSample32;
    flush.inputParameterChanges = &changes;

    AllocationScope scope;
    ASSERT_EQ(plugin.processor->setProcessing(true), kResultOk);
    for (int block = 0; block < 50; ++block) {
        data.numSamples = block % 7 == 0 ? 17 : 512;
        // Changes go in with blocks 0, 10, 20, 30 and 40. Of these only block 0 is also a multiple
        // of 7 and hence 17 samples long.
        data.inputParameterChanges = block % 10 == 0 ? &changes : nullptr;
        ASSERT_EQ(plugin.processor->process(data), kResultOk);
    }
    ASSERT_EQ(plugin.processor->process(flush), kResultOk);
    ASSERT_EQ(plugin.processor->setProcessing(false), kResultOk);
    // Read before setActive(false), so that deactivation is not held to the same rule.
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(plugin.component->setActive(false), kResultOk);
#endif
}

TEST(Vst3Process, sample_sizes) {
    Plugin plugin;
    ASSERT_NE(plugin.processor, nullptr);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(plugin.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup doubles{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(plugin.processor->setupProcessing(doubles), kResultOk);
    // Differs from a usable setup in its sample rate alone, so the refusal must come from the
    // zero.
    ProcessSetup no_rate{kRealtime, kSample32, 512, 0.0};
    EXPECT_NE(plugin.processor->setupProcessing(no_rate), kResultOk);
}

}  // namespace
}  // namespace sorn::test::vst3
