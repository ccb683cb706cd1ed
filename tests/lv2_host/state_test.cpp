// Sorn.lv2's state: the plug-in stores the very JSON the other formats save,
// restores it into a new instance (directly and through a lilv state file
// with the port values), refuses what is not its state without changing
// anything (a state of port values alone restores nothing of its own), and
// lets the restored state win over a host's rounded copy of the ports.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include "clap_host_driver.h"
#include "lv2_host.h"

namespace sorn::test::lv2_host {
namespace {

namespace clap = sorn::test::clap_host;

const std::string kStateKey = std::string(kBase) + "#state";

std::string json_of(const Instance::Property& p) {
    EXPECT_FALSE(p.bytes.empty());
    EXPECT_EQ(p.bytes.back(), 0u) << "an atom:String ends with its zero";
    return {p.bytes.begin(), p.bytes.end() - 1};
}

// A few settings given as ports, then one block run so the plug-in sees them.
void set_and_run(Instance& sorn) {
    sorn.control("threshold") = -7.25f;
    sorn.control("cutoff2") = 1234.5677f;
    sorn.control("law") = 3.0f;
    sorn.control("bypass") = 0.0f;  // disabled: the bypass is on
    sorn.activate();
    sorn.run(test_signal(sorn.channels(), 64, 48000.0, 0.5));
}

TEST(Lv2State, a_fresh_instance_stores_the_same_bytes_as_clap) {
    for (const std::string& uri : {kStereo, kMono}) {
        Instance sorn(uri, 48000.0);
        const auto properties = sorn.save_properties();
        ASSERT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties[0].key, kStateKey);
        EXPECT_EQ(properties[0].type, LV2_ATOM__String);
        EXPECT_EQ(properties[0].flags, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        EXPECT_EQ(json_of(properties[0]), clap::kFreshStateJson);
        EXPECT_EQ(properties[0].bytes.size(), 478u);  // 477 bytes of JSON and the zero
    }
}

TEST(Lv2State, settings_save_as_clap_saves_them_and_restore_into_a_new_instance) {
    Instance sorn(kStereo, 48000.0);
    set_and_run(sorn);
    const auto saved = sorn.save_properties();
    const std::string json = json_of(saved.at(0));

    // The CLAP build with the same values saves the same bytes.
    clap::Host host;
    clap::Instance reference(host);
    ASSERT_TRUE(reference.load(clap::framed(json)));
    const auto clap_bytes = reference.save();
    EXPECT_EQ(std::string(clap_bytes.begin() + 8, clap_bytes.end()), json);
    EXPECT_NE(json.find("\"threshold\":{\"f32\":-7.25}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cutoff2\":{\"f32\":1234.5677}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"bypass\":{\"bool\":true}"), std::string::npos) << json;

    Instance restored(kStereo, 48000.0);
    EXPECT_EQ(restored.restore_properties(saved), LV2_STATE_SUCCESS);
    EXPECT_EQ(json_of(restored.save_properties().at(0)), json);
}

TEST(Lv2State, a_lilv_state_file_restores_the_state_and_the_ports) {
    Instance sorn(kMono, 44100.0);
    set_and_run(sorn);
    const std::string json = json_of(sorn.save_properties().at(0));
    const std::string turtle = sorn.save_state_file();
    ASSERT_FALSE(turtle.empty());

    Instance restored(kMono, 44100.0);
    restored.restore_state_file(turtle);
    EXPECT_EQ(restored.control("threshold"), -7.25f);
    EXPECT_EQ(restored.control("bypass"), 0.0f);
    restored.activate();
    restored.run(test_signal(1, 64, 44100.0, 0.5));
    EXPECT_EQ(json_of(restored.save_properties().at(0)), json);
}

TEST(Lv2State, the_restored_state_wins_over_a_rounded_copy_of_the_ports) {
    Instance sorn(kStereo, 48000.0);
    set_and_run(sorn);
    const auto saved = sorn.save_properties();

    Instance restored(kStereo, 48000.0);
    ASSERT_EQ(restored.restore_properties(saved), LV2_STATE_SUCCESS);
    // The host's session kept the ports to six digits; one port it changed.
    restored.control("threshold") = -7.25f;
    restored.control("cutoff2") = 1234.57f;
    restored.control("law") = 3.0f;
    restored.control("bypass") = 0.0f;
    restored.control("drive") = 3.5f;
    restored.activate();
    restored.run(test_signal(2, 64, 48000.0, 0.5));
    const std::string json = json_of(restored.save_properties().at(0));
    EXPECT_NE(json.find("\"cutoff2\":{\"f32\":1234.5677}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"drive\":{\"f32\":3.5}"), std::string::npos) << json;
}

TEST(Lv2State, what_is_not_sorns_state_is_refused_and_changes_nothing) {
    Instance sorn(kStereo, 48000.0);
    const std::string fresh = json_of(sorn.save_properties().at(0));
    const auto bytes = [](const std::string& text) {
        std::vector<std::uint8_t> b(text.begin(), text.end());
        b.push_back(0);
        return b;
    };
    const std::string changed =
        std::string(fresh).replace(fresh.find("\"law\":{\"i32\":0}"), 15, "\"law\":{\"i32\":2}");
    struct Bad {
        const char* what;
        std::vector<Instance::Property> properties;
        int status;
    };
    const std::vector<Bad> cases{
        // Port values only, as in a host's default state or a preset: the
        // ports are the host's to set.
        {"no property", {}, LV2_STATE_SUCCESS},
        {"another type", {{kStateKey, LV2_ATOM__Chunk, bytes(changed), 0}}, LV2_STATE_ERR_BAD_TYPE},
        {"not JSON",
         {{kStateKey, LV2_ATOM__String, bytes("{\"version\":"), 0}},
         LV2_STATE_ERR_UNKNOWN},
        {"no fields",
         {{kStateKey, LV2_ATOM__String, bytes("{\"params\":{\"law\":{\"i32\":2}}}"), 0}},
         LV2_STATE_ERR_UNKNOWN},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.what);
        EXPECT_EQ(sorn.restore_properties(bad.properties), bad.status);
        EXPECT_EQ(json_of(sorn.save_properties().at(0)), fresh);
    }
    // The good one, for contrast.
    EXPECT_EQ(sorn.restore_properties({{kStateKey, LV2_ATOM__String, bytes(changed), 0}}),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(json_of(sorn.save_properties().at(0)), changed);
}

}  // namespace
}  // namespace sorn::test::lv2_host
