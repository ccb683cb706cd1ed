// Sorn.lv2 run by a lilv host against the same library run as CLAP: both
// plug-ins, several rates and block sizes, settings given before activation
// and changed inside the session, bit for bit; no allocation in run; the
// latency and enabled ports.
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "lv2_host.h"
#include "support/allocation_counter.h"

namespace sorn::test::lv2_host {
namespace {

namespace clap = sorn::test::clap_host;

struct Setting {
    std::string id;
    float plain;  // the LV2 port value; for "bypass" the CLAP side sees its inverse
};

// The CLAP side gets the settings as a state (plain values, as the LV2 ports
// carry them), loaded before activation.
std::string state_with(const std::vector<Setting>& settings) {
    std::string json = clap::kFreshStateJson;
    for (const Setting& s : settings) {
        const std::string key = "\"" + s.id + "\":{";
        const auto at = json.find(key);
        const auto end = json.find('}', at);
        const auto colon = json.find(':', at + key.size());
        const std::string kind = json.substr(at + key.size() + 1, colon - at - key.size() - 2);
        std::string value;
        if (kind == "bool") {
            value = s.plain > 0.0f ? "true" : "false";
        } else if (kind == "i32") {
            value = std::to_string(static_cast<int>(s.plain));
        } else {
            value = std::to_string(s.plain);
        }
        json.replace(colon + 1, end - colon - 1, value);
    }
    return json;
}

// A change inside the session, at the start of block `block`: the CLAP host
// sends a value event (its normalized value, or a step for a choice or a
// switch), the LV2 host writes the port.
struct Change {
    std::size_t block;
    std::string id;
    double clap_value;
    float port;
};

struct Case {
    std::string plugin;
    double rate;
    std::uint32_t block;
    std::vector<Setting> settings;
    std::vector<Change> changes;
    bool dry = false;  // bypassed throughout: the output is the input, bit for bit
};

void PrintTo(const Case& c, std::ostream* os) {
    // The plug-in by the last part of its URI: stereo or mono.
    *os << c.plugin.substr(c.plugin.rfind('#') + 1) << " at " << c.rate << " Hz in blocks of "
        << c.block << ", " << c.settings.size() << " settings, " << c.changes.size() << " changes"
        << (c.dry ? ", bypassed" : "");
}

std::vector<std::vector<float>> run_clap(const Case& c, std::uint32_t channels,
                                         const std::vector<std::vector<float>>& signal) {
    clap::Host host;
    clap::Instance sorn(host);
    if (channels == 1) {
        const auto* configs = static_cast<const clap::abi::clap_plugin_audio_ports_config_t*>(
            sorn.extension(clap::abi::CLAP_EXT_AUDIO_PORTS_CONFIG));
        EXPECT_TRUE(configs->select(sorn.plugin(), 1));
    }
    std::vector<Setting> clap_settings = c.settings;
    for (Setting& s : clap_settings) {
        if (s.id == "bypass") s.plain = s.plain > 0.0f ? 0.0f : 1.0f;
    }
    EXPECT_TRUE(sorn.load(clap::framed(state_with(clap_settings))));
    EXPECT_TRUE(sorn.activate(c.rate, 1, c.block));
    EXPECT_TRUE(sorn.start_processing());
    const std::size_t frames = signal[0].size();
    std::vector<std::vector<float>> out(channels);
    for (std::size_t start = 0, index = 0; start < frames; start += c.block, ++index) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(c.block, frames - start));
        clap::AudioBlock audio(channels, n, true);
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            std::copy_n(signal[ch].begin() + static_cast<long>(start), n, audio.input[ch].begin());
        }
        clap::InputEvents events;
        for (const Change& change : c.changes) {
            if (change.block == index) {
                events.value(clap::numeric_id(change.id), change.clap_value);
            }
        }
        EXPECT_EQ(audio.process(sorn, &events), clap::abi::CLAP_PROCESS_CONTINUE);
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            out[ch].insert(out[ch].end(), audio.result()[ch].begin(), audio.result()[ch].end());
        }
    }
    return out;
}

std::vector<std::vector<float>> run_lv2(const Case& c, bool in_place,
                                        const std::vector<std::vector<float>>& signal) {
    Instance sorn(c.plugin, c.rate, in_place);
    for (const Setting& s : c.settings)
        sorn.control(s.id) = s.plain;
    sorn.activate();
    const std::size_t frames = signal[0].size();
    std::vector<std::vector<float>> out(signal.size());
    for (std::size_t start = 0, index = 0; start < frames; start += c.block, ++index) {
        const std::size_t n = std::min<std::size_t>(c.block, frames - start);
        std::vector<std::vector<float>> piece;
        piece.reserve(signal.size());
        for (const auto& channel : signal) {
            piece.emplace_back(channel.begin() + static_cast<long>(start),
                               channel.begin() + static_cast<long>(start + n));
        }
        for (const Change& change : c.changes) {
            if (change.block == index) sorn.control(change.id) = change.port;
        }
        const auto result = sorn.run(piece);
        for (std::size_t ch = 0; ch < result.size(); ++ch) {
            out[ch].insert(out[ch].end(), result[ch].begin(), result[ch].end());
        }
    }
    EXPECT_EQ(sorn.latency(), 0.0f);
    return out;
}

class Lv2AgainstClap : public ::testing::TestWithParam<Case> {};

TEST_P(Lv2AgainstClap, gives_the_same_bits) {
    const Case& c = GetParam();
    const std::uint32_t channels = c.plugin == kMono ? 1 : 2;
    const auto signal = test_signal(channels, static_cast<std::size_t>(c.rate * 0.4), c.rate, 2.0);
    const auto expected = run_clap(c, channels, signal);
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "separate buffers");
        const auto got = run_lv2(c, in_place, signal);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t ch = 0; ch < got.size(); ++ch) {
            ASSERT_EQ(got[ch].size(), expected[ch].size());
            for (std::size_t i = 0; i < got[ch].size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got[ch][i]),
                          std::bit_cast<std::uint32_t>(expected[ch][i]))
                    << "channel " << ch << " sample " << i;
            }
        }
    }
    // Limited, or the comparison proves little; or untouched when bypassed.
    if (c.dry) {
        EXPECT_EQ(expected, signal);
    } else {
        EXPECT_NE(expected[0], signal[0]);
    }
}

const std::vector<Setting> kMastering{
    {"drive", 6.0f},     {"threshold", -3.5f}, {"law", 2.0f},      {"attack", 1.25f},
    {"cutoff1", 210.0f}, {"out_follow", 1.0f}, {"detector", 1.0f}, {"asymmetry", 30.0f}};
const std::vector<Setting> kResidual{
    {"mode", 1.0f}, {"topology", 2.0f}, {"cutoff2", 900.0f}, {"env_on", 0.0f}, {"output", -1.0f}};
// Drive to 6 dB (0.25 of its range), Law to "Smooth", then the bypass on and,
// later, the Listen switch to "Removed".
const std::vector<Change> kSession{{3, "drive", 0.25, 6.0f},
                                   {5, "law", 3.0, 3.0f},
                                   {9, "bypass", 1.0, 0.0f},
                                   {14, "bypass", 0.0, 1.0f},
                                   {17, "listen", 1.0, 1.0f}};

INSTANTIATE_TEST_SUITE_P(RatesBlocksAndLayouts, Lv2AgainstClap,
                         ::testing::Values(Case{kStereo, 48000.0, 512, {}, kSession},
                                           Case{kStereo, 44100.0, 7, kMastering, {}},
                                           Case{kStereo, 96000.0, 4096, kResidual, kSession},
                                           Case{kMono, 48000.0, 43, kMastering, kSession},
                                           Case{kMono, 192000.0, 1000, kResidual, {}},
                                           Case{
                                               kStereo, 22050.0, 1, {{"bypass", 0.0f}}, {}, true}));

TEST(Lv2Run, never_allocates) {
    const Case c{kStereo, 48000.0, 256, kMastering, kSession};
    const auto signal = test_signal(2, 48000, c.rate, 2.0);
    Instance sorn(c.plugin, c.rate);
    for (const Setting& s : c.settings)
        sorn.control(s.id) = s.plain;
    sorn.activate();
    std::size_t counted = 0;
    for (std::size_t start = 0, index = 0; start + c.block <= signal[0].size();
         start += c.block, ++index) {
        for (const Change& change : c.changes) {
            if (change.block == index) sorn.control(change.id) = change.port;
        }
        AllocationScope scope;
        lilv_instance_run(sorn.get(), c.block);
        counted += scope.count();
    }
    EXPECT_EQ(counted, 0u);
}

TEST(Lv2Run, the_enabled_port_bypasses_to_the_untouched_input) {
    Instance sorn(kStereo, 48000.0);
    sorn.control("bypass") = 0.0f;  // disabled
    sorn.control("drive") = 12.0f;
    sorn.activate();
    const auto signal = test_signal(2, 4800, 48000.0, 2.0);
    EXPECT_EQ(sorn.run(signal), signal);
    // Enabled again: the limiter glides in and the output changes.
    sorn.control("bypass") = 1.0f;
    EXPECT_NE(sorn.run(signal), signal);
    EXPECT_EQ(sorn.latency(), 0.0f);
}

}  // namespace
}  // namespace sorn::test::lv2_host
