// Processing through the CLAP ABI: zero latency, every sample rate and block
// size a host may use, layouts, buffers in and out of place or missing,
// automation inside a session, the activation lifecycle and no allocation on
// the audio thread.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "support/allocation_counter.h"
#include "support/signals.h"

namespace sorn::test::clap_host {
namespace {

// Runs `signal` (one vector per channel) through the instance in blocks of
// `block` frames and returns what came out.
std::vector<std::vector<float>> run(const Instance& sorn,
                                    const std::vector<std::vector<double>>& signal,
                                    std::uint32_t block, bool in_place = true) {
    const auto channels = static_cast<std::uint32_t>(signal.size());
    // The first channel sets the length for all, so the signal needs at least one channel and the
    // others must be at least as long.
    const std::size_t frames = signal[0].size();
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (std::size_t start = 0; start < frames; start += block) {
        // The last block may be shorter. 49152 frames in blocks of 43 make 1143 full blocks and
        // one of 3 frames.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - start));
        // Each call gets its own buffers, so nothing but the instance's internal state links one
        // block to the next.
        AudioBlock audio(channels, n, in_place);
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < n; ++i)
                audio.input[c][i] = static_cast<float>(signal[c][start + i]);
        }
        // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
        // function that returns void.
        EXPECT_EQ(audio.process(sorn), abi::CLAP_PROCESS_CONTINUE);
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::copy(audio.result()[c].begin(), audio.result()[c].end(),
                      out[c].begin() + static_cast<long>(start));
        }
    }
    return out;
}

std::vector<std::vector<double>> stereo_mix(std::size_t frames, double rate, double peak) {
    return {music_mix(frames, rate, 7, peak), music_mix(frames, rate, 8, peak)};
}

// Exact comparison with no tolerance: negative zero counts as silence, NaN does not, and an empty
// vector gives true.
bool all_zero(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

TEST(ClapProcessing, an_impulse_comes_out_at_sample_zero) {
    for (double rate : {8000.0, 48000.0, 384000.0}) {
        SCOPED_TRACE(rate);
        Host host;
        Instance sorn(host);
        ASSERT_TRUE(sorn.activate(rate, 1, 512));
        ASSERT_TRUE(sorn.start_processing());
        AudioBlock audio(2, 512, true);
        // Opposite signs keep the channels apart, and 0.25 lies well below the default threshold
        // of about 0.84, so the limiter has no reason to act.
        audio.input[0][0] = 0.25f;
        audio.input[1][0] = -0.25f;
        ASSERT_EQ(audio.process(sorn), abi::CLAP_PROCESS_CONTINUE);
        for (int c = 0; c < 2; ++c) {
            const auto& y = audio.result()[static_cast<std::size_t>(c)];
            // The fade-in starts at overall unity gain, so the impulse keeps its height.
            EXPECT_NEAR(y[0], c == 0 ? 0.25f : -0.25f, 1e-6f);
            // Everything after the first sample must be silent, so a delayed copy or a filter tail
            // would be caught as well as a late impulse.
            for (std::size_t i = 1; i < y.size(); ++i) {
                ASSERT_LT(std::fabs(y[i]), 1e-6f) << "channel " << c << " sample " << i;
            }
        }
    }
}

class ClapRatesAndBlocks : public ::testing::TestWithParam<double> {};

TEST_P(ClapRatesAndBlocks, any_block_size_gives_the_same_bits_as_one_long_block) {
    const double rate = GetParam();
    const auto signal = stereo_mix(3 * 16384, rate, 2.0);  // peaks well over the threshold
    Host host;
    std::vector<std::vector<float>> reference;
    // The longest block comes first and becomes the reference for the rest. 43 and 7 do not divide
    // the signal length, so those runs end on a short block, and 1 is the smallest block that
    // carries audio.
    for (std::uint32_t block : {16384u, 4096u, 512u, 43u, 7u, 1u}) {
        SCOPED_TRACE(block);
        // A new instance for each block size, because gain and filter state left from the previous
        // run would change the output.
        Instance sorn(host);
        ASSERT_TRUE(sorn.activate(rate, 1, 16384));
        ASSERT_TRUE(sorn.start_processing());
        // Even sizes run in place and odd ones with separate buffers. The reference run uses
        // 16384, so the sizes 43, 7 and 1 also compare the two buffer arrangements.
        const auto out = run(sorn, signal, block, block % 2 == 0);
        for (const auto& channel : out) {
            for (float y : channel)
                ASSERT_TRUE(std::isfinite(y));
        }
        // True on the first pass only. That pass also checks the left channel's peak, which the
        // later passes inherit by being equal to it.
        if (reference.empty()) {
            reference = out;
            float peak = 0;
            for (float y : out[0])
                peak = std::max(peak, std::fabs(y));
            EXPECT_LT(peak, 1.0f) << "the limiter holds its ceiling";
        } else {
            // Vector equality compares each sample with no tolerance, so block boundaries may not
            // cause even a rounding difference.
            ASSERT_EQ(out, reference);
        }
    }
}

// Each rate becomes a test of its own, so a failure names the rate and the others still run.
INSTANTIATE_TEST_SUITE_P(HostRates, ClapRatesAndBlocks,
                         ::testing::Values(8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0,
                                           384000.0));

TEST(ClapProcessing, out_of_place_matches_in_place_and_leaves_the_input_alone) {
    const auto signal = stereo_mix(4800, 48000, 1.5);
    Host host;
    Instance a(host), b(host);
    ASSERT_TRUE(a.activate(48000) && a.start_processing());
    ASSERT_TRUE(b.activate(48000) && b.start_processing());
    const auto in_place = run(a, signal, 480, true);

    // The blocks are driven by hand here instead of through run, because the output has to be
    // filled beforehand and the input compared afterwards. 480 must divide the 4800 frames, since
    // the inner loop always reads a full block.
    std::vector<std::vector<float>> out_of_place(2, std::vector<float>(signal[0].size()));
    for (std::size_t start = 0; start < signal[0].size(); start += 480) {
        AudioBlock audio(2, 480, false);
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 480; ++i) {
                audio.input[static_cast<std::size_t>(c)][i] =
                    static_cast<float>(signal[static_cast<std::size_t>(c)][start + i]);
                // A value far outside the limiter's range, so samples that are left unwritten or
                // added to instead of replaced break the final comparison.
                audio.output[static_cast<std::size_t>(c)][i] = 9.0f;  // stale host memory
            }
        }
        // A copy taken before the call, since the plugin gets pointers to the original.
        const auto input_before = audio.input;
        ASSERT_EQ(audio.process(b), abi::CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(audio.input, input_before);
        for (int c = 0; c < 2; ++c) {
            std::copy(audio.output[static_cast<std::size_t>(c)].begin(),
                      audio.output[static_cast<std::size_t>(c)].end(),
                      out_of_place[static_cast<std::size_t>(c)].begin() + static_cast<long>(start));
        }
    }
    EXPECT_EQ(out_of_place, in_place);
}

TEST(ClapProcessing, stereo_is_the_default_and_mono_is_selectable_while_inactive) {
    Host host;
    Instance sorn(host);
    const auto* ports = static_cast<const abi::clap_plugin_audio_ports_t*>(
        sorn.extension(abi::CLAP_EXT_AUDIO_PORTS));
    const auto* configs = static_cast<const abi::clap_plugin_audio_ports_config_t*>(
        sorn.extension(abi::CLAP_EXT_AUDIO_PORTS_CONFIG));
    // Both extensions must exist before their function pointers are used below.
    ASSERT_TRUE(ports && configs);

    ASSERT_EQ(configs->count(sorn.plugin()), 2u);
    const char* names[] = {"Stereo", "Mono"};
    const char* types[] = {"stereo", "mono"};
    for (std::uint32_t i = 0; i < 2; ++i) {
        abi::clap_audio_ports_config_t config{};
        ASSERT_TRUE(configs->get(sorn.plugin(), i, &config));
        EXPECT_EQ(config.id, i);
        EXPECT_STREQ(config.name, names[i]);
        EXPECT_EQ(config.input_port_count, 1u);
        EXPECT_EQ(config.output_port_count, 1u);
        EXPECT_TRUE(config.has_main_input && config.has_main_output);
        // Index 0 gives 2 channels and index 1 gives 1, in line with the names and types arrays.
        EXPECT_EQ(config.main_input_channel_count, 2u - i);
        EXPECT_EQ(config.main_output_channel_count, 2u - i);
        EXPECT_STREQ(config.main_input_port_type, types[i]);
        EXPECT_STREQ(config.main_output_port_type, types[i]);
    }
    abi::clap_audio_ports_config_t none{};
    EXPECT_FALSE(configs->get(sorn.plugin(), 2, &none));

    // Asks the plugin again on each call, so the same lambda shows the stereo layout first and the
    // mono one after select. Both directions must have exactly one port, which is why index 1 is
    // refused.
    auto port = [&](bool is_input) {
        abi::clap_audio_port_info_t info{};
        EXPECT_EQ(ports->count(sorn.plugin(), is_input), 1u);
        EXPECT_TRUE(ports->get(sorn.plugin(), 0, is_input, &info));
        EXPECT_FALSE(ports->get(sorn.plugin(), 1, is_input, &info));
        return info;
    };
    EXPECT_STREQ(port(true).name, "Input");
    EXPECT_STREQ(port(false).name, "Output");
    EXPECT_EQ(port(true).channel_count, 2u);
    EXPECT_STREQ(port(false).port_type, "stereo");
    EXPECT_EQ(port(true).flags, abi::CLAP_AUDIO_PORT_IS_MAIN);
    // The input names output port id 0 as its partner, which tells the host that both may share
    // one buffer.
    EXPECT_EQ(port(true).in_place_pair, 0u);

    EXPECT_FALSE(configs->select(sorn.plugin(), 2));
    // Selection goes by config id, which the loop above showed to be equal to the index, so 1 is
    // Mono.
    ASSERT_TRUE(configs->select(sorn.plugin(), 1));
    EXPECT_EQ(port(false).channel_count, 1u);
    EXPECT_STREQ(port(true).port_type, "mono");

    ASSERT_TRUE(sorn.activate(44100) && sorn.start_processing());
    EXPECT_FALSE(configs->select(sorn.plugin(), 0)) << "layouts change only while inactive";
    const auto mono = run(sorn, {music_mix(4410, 44100, 3, 2.0)}, 441);
    float peak = 0;
    for (float y : mono[0])
        peak = std::max(peak, std::fabs(y));
    // The lower bound rules out a silent output that would pass the ceiling check on its own.
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
}

TEST(ClapProcessing, a_stereo_instance_fed_one_channel_processes_it) {
    Host host;
    Instance sorn(host);
    ASSERT_TRUE(sorn.activate(48000) && sorn.start_processing());
    // A single vector makes run build one-channel buffers although the instance keeps its default
    // stereo layout.
    const auto out = run(sorn, {sine(1000, 48000, 0.5, 4800)}, 480);
    EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 0.1f);
}

TEST(ClapProcessing, zero_frames_and_missing_buffers_still_apply_events) {
    Host host;
    Instance sorn(host);
    ASSERT_TRUE(sorn.activate(48000) && sorn.start_processing());
    InputEvents events;
    events.value(numeric_id("law"), 2.0);
    EXPECT_EQ(process_without_audio(sorn, &events), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(sorn.value(numeric_id("law")), 2.0);

    AudioBlock empty(2, 0, false);
    // Without this the first event would be sent again along with the new one.
    events.clear();
    events.value(numeric_id("law"), 1.0);
    EXPECT_EQ(empty.process(sorn, &events), abi::CLAP_PROCESS_CONTINUE);
    // Law was 2 after the previous call, so reading 1 proves that the call with zero frames
    // handled its own event.
    EXPECT_EQ(sorn.value(numeric_id("law")), 1.0);

    // Frames announced but no channel data: nothing to write, nothing breaks.
    abi::clap_audio_buffer_t no_data{nullptr, nullptr, 2, 0, 0};
    // Value initialization leaves the members not set below at zero, so the output event queue and
    // the transport are null in this call.
    abi::clap_process_t call{};
    call.frames_count = 64;
    call.audio_inputs = &no_data;
    call.audio_outputs = &no_data;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
    call.in_events = events.get();
    EXPECT_EQ(sorn.plugin()->process(sorn.plugin(), &call), abi::CLAP_PROCESS_CONTINUE);
}

TEST(ClapProcessing, automation_inside_a_block_applies_from_its_first_sample) {
    Host host;
    Instance sorn(host);
    // Lowest and highest block size are the same, so this session uses 512 frames throughout.
    ASSERT_TRUE(sorn.activate(48000, 512, 512) && sorn.start_processing());
    // Well below the threshold: "Removed" then plays exact silence.
    const auto quiet = sine(440, 48000, 0.1, 512 * 40);
    // The index picks a slice of the sine, so consecutive indices keep the wave continuous. The
    // signal holds 40 blocks, which limits the index to 39.
    auto block_at = [&](std::size_t index, const InputEvents* events) {
        AudioBlock audio(2, 512, false);
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 512; ++i) {
                audio.input[static_cast<std::size_t>(c)][i] =
                    static_cast<float>(quiet[index * 512 + i]);
            }
        }
        EXPECT_EQ(audio.process(sorn, events), abi::CLAP_PROCESS_CONTINUE);
        return audio.output;
    };
    // Ten blocks with sound come first, so the silence that follows can only come from the event.
    for (std::size_t b = 0; b < 10; ++b) {
        const auto out = block_at(b, nullptr);
        EXPECT_FALSE(all_zero(out[0]));
    }
    InputEvents listen_removed;
    // The event sits at frame 300, yet the whole block must be silent: the 300 frames before it
    // already follow the new value.
    listen_removed.value(numeric_id("listen"), 1.0, 300);
    const auto removed = block_at(10, &listen_removed);
    EXPECT_TRUE(all_zero(removed[0]) && all_zero(removed[1]));
    EXPECT_EQ(sorn.value(numeric_id("listen")), 1.0);

    InputEvents back;
    back.value(numeric_id("listen"), 0.0, 511);
    EXPECT_FALSE(all_zero(block_at(11, &back)[0]));

    // Modulation reaches the audio but not the value the host reads back.
    InputEvents modulated;
    // The amount is added to the parameter's own value: 0 + 1 selects "Removed", while the value
    // read back stays 0.
    modulated.modulation(numeric_id("listen"), 1.0, 17);
    EXPECT_TRUE(all_zero(block_at(12, &modulated)[0]));
    EXPECT_EQ(sorn.value(numeric_id("listen")), 0.0);
    InputEvents unmodulated;
    // A new amount replaces the previous one instead of adding to it, so 0 ends the modulation and
    // the sound returns.
    unmodulated.modulation(numeric_id("listen"), 0.0);
    EXPECT_FALSE(all_zero(block_at(13, &unmodulated)[0]));
}

TEST(ClapProcessing, follow_buffer_holds_the_threshold_while_buffer_is_automated_under_loud_noise) {
    Host host;
    Instance sorn(host);
    ASSERT_TRUE(sorn.activate(48000, 1, 512) && sorn.start_processing());
    const double threshold = std::pow(10.0, -1.5 / 20.0);  // the default
    const double limit = threshold * (1.0 + 1e-6);         // rounding to 32 bits
    // +40 dB noise: the final stage alone holds the ceiling, so any gain that
    // lags behind a rising ceiling shows at once.
    const auto left = noise(512 * 60, 11, 100.0);
    const auto right = noise(512 * 60, 12, 100.0);

    // One parameter change: the block it is sent in, the parameter's text id, its value and its
    // frame offset inside that block.
    struct Step {
        std::size_t block;
        const char* id;
        double value;
        std::uint32_t time;
    };
    // The first blocks run during the drive's fade-in and a later one while
    // "Drive" glides (the general path); the others with everything at rest
    // (the settled path).
    const Step steps[] = {
        {0, "env_on", 0.0, 0},    {0, "out_follow", 1.0, 0}, {1, "buffer", 6.0, 0},
        {8, "buffer", 1.0, 0},    {16, "buffer", 4.0, 200},  {24, "buffer", 0.5, 0},
        {32, "drive", 0.6, 0},    {32, "buffer", 5.0, 0},    {40, "buffer", 0.1, 0},
        {48, "buffer", 6.0, 511},
    };
    // Counts the samples over the limit and keeps the worst one across the whole run, so a failure
    // tells how many there were and by how much.
    std::size_t over = 0;
    float worst = 0.0f;
    for (std::size_t b = 0; b < 60; ++b) {
        InputEvents events;
        for (const Step& s : steps) {
            // "Buffer" in dB, the others as the host sends them (normalized, 0 to 1).
            const double value = std::string(s.id) == "buffer" ? (s.value - 0.1) / 5.9 : s.value;
            // Matching steps are queued in table order, so steps that share a block must be listed
            // by rising time. Blocks 0 and 32 carry two events each.
            if (s.block == b) events.value(numeric_id(s.id), value, s.time);
        }
        AudioBlock audio(2, 512, true);
        for (std::size_t i = 0; i < 512; ++i) {
            audio.input[0][i] = static_cast<float>(left[b * 512 + i]);
            audio.input[1][i] = static_cast<float>(right[b * 512 + i]);
        }
        ASSERT_EQ(audio.process(sorn, &events), abi::CLAP_PROCESS_CONTINUE);
        for (const auto& channel : audio.result()) {
            for (float y : channel) {
                // Compared in double, so that the narrow margin in the limit is not lost by
                // rounding it to float.
                over += static_cast<double>(std::fabs(y)) > limit ? 1 : 0;
                worst = std::max(worst, std::fabs(y));
            }
        }
    }
    EXPECT_EQ(sorn.value(numeric_id("buffer")), 1.0);  // 6 dB
    EXPECT_EQ(over, 0u) << "worst " << 20.0 * std::log10(static_cast<double>(worst) / threshold)
                        << " dB over the threshold";
}

TEST(ClapLifecycle, reactivation_starts_from_scratch_at_the_new_rate) {
    const auto signal = stereo_mix(9600, 96000, 2.0);
    Host host;
    Instance cycled(host);
    ASSERT_TRUE(cycled.activate(44100) && cycled.start_processing());
    // A loud run at another rate fills the gains and filters with state that must not survive the
    // next activation.
    run(cycled, stereo_mix(4410, 44100, 2.0), 441);
    // CLAP requires processing to stop before deactivation, and deactivation before a new rate can
    // be set.
    cycled.stop_processing();
    cycled.deactivate();
    ASSERT_TRUE(cycled.activate(96000) && cycled.start_processing());

    Instance fresh(host);
    ASSERT_TRUE(fresh.activate(96000) && fresh.start_processing());
    // The two runs touch separate instances, so the order in which the arguments are evaluated
    // does not matter.
    EXPECT_EQ(run(cycled, signal, 960), run(fresh, signal, 960));

    // Many cycles in a row stay well-behaved.
    for (int i = 0; i < 20; ++i) {
        // The instance is still processing when the loop starts and after each pass, so each pass
        // begins by shutting it down.
        cycled.stop_processing();
        cycled.deactivate();
        // Alternates between 8000 on even passes and 48000 on odd ones. The limit of 64 frames
        // matches the block that run uses below.
        ASSERT_TRUE(cycled.activate(i % 2 ? 48000 : 8000, 1, 64));
        ASSERT_TRUE(cycled.start_processing());
        run(cycled, stereo_mix(64, 48000, 1.0), 64);
    }
}

TEST(ClapLifecycle, refuses_a_sample_rate_it_cannot_use) {
    Host host;
    Instance sorn(host);
    EXPECT_FALSE(sorn.activate(0.0));
    EXPECT_FALSE(sorn.activate(-48000.0));
    // NaN compares false with everything, so a plain test for "zero or less" would let it through.
    EXPECT_FALSE(sorn.activate(std::nan("")));
    // The same instance must still activate after three refusals, so a refused rate may not leave
    // it half prepared.
    EXPECT_TRUE(sorn.activate(48000.0));
}

TEST(ClapLifecycle, process_before_activation_passes_audio_and_is_logged_on_the_main_thread) {
    Host host;
    Instance sorn(host);
    AudioBlock audio(2, 64, false);
    for (std::size_t i = 0; i < 64; ++i)
        audio.input[0][i] = audio.input[1][i] = 0.5f * static_cast<float>(i % 3);
    // Has to exist before the call, so that a line logged from inside process would be seen.
    LogWatch log;
    EXPECT_EQ(audio.process(sorn), abi::CLAP_PROCESS_CONTINUE);
    // The input repeats 0, 0.5 and 1.0. The peak of 1.0 lies over the default threshold, so
    // equality shows that the limiter was not applied at all.
    EXPECT_EQ(audio.output, audio.input);
    EXPECT_FALSE(
        log.contains("[ERROR sorn::framework] Process call without prior initialization call"))
        << "the audio thread does not log";
    EXPECT_GT(host.callbacks_requested.load(), 0);
    // Plays the host's part and delivers the callback that process requested; the error is logged
    // from there.
    sorn.run_main_thread();
    EXPECT_EQ(log.count("[ERROR sorn::framework] Process call without prior initialization call"),
              1u);
}

TEST(ClapProcessing, the_audio_thread_never_allocates) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows library has its own heap, not the test's counted operator new";
#else
    Host host;
    Instance sorn(host);
    const auto signal = stereo_mix(512, 48000, 2.0);
    // Buffers and event lists are created before the counting scope opens, because building them
    // allocates.
    AudioBlock audio(2, 512, false);
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 512; ++i)
            audio.input[static_cast<std::size_t>(c)][i] =
                static_cast<float>(signal[static_cast<std::size_t>(c)][i]);
    }
    InputEvents events;
    events.value(numeric_id("threshold"), 0.5, 3);
    events.value(numeric_id("mode"), 1.0, 9);
    events.modulation(numeric_id("drive"), 0.2, 100);
    OutputEvents out;
    // Activation stays outside the scope as well: it runs on the main thread, where memory may be
    // allocated.
    ASSERT_TRUE(sorn.activate(48000, 1, 512));

    AllocationScope scope;
    ASSERT_TRUE(sorn.plugin()->start_processing(sorn.plugin()));
    for (int block = 0; block < 50; ++block) {
        // Blocks 0, 10, 20, 30 and 40 carry the events, so blocks with and without parameter
        // changes are both counted.
        audio.process(sorn, block % 10 == 0 ? &events : nullptr, &out);
    }
    process_without_audio(sorn, &events, &out);
    sorn.plugin()->reset(sorn.plugin());
    sorn.params().flush(sorn.plugin(), events.get(), out.get());
    // Read before stop_processing, so the count covers the calls from start_processing to flush.
    EXPECT_EQ(scope.count(), 0u);
    sorn.plugin()->stop_processing(sorn.plugin());
#endif
}

}  // namespace
}  // namespace sorn::test::clap_host
