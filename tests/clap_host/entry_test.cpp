// What a CLAP host sees before and right after it creates an instance: the
// entry, the factory, the descriptor and the extensions.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "sorn/framework/clap/abi/ext/latency.h"
#include "sorn/framework/clap/abi/ext/remote_controls.h"
#include "sorn/framework/clap/abi/ext/render.h"
#include "sorn/framework/clap/abi/ext/tail.h"
#include "sorn/framework/clap/abi/ext/track_info.h"

namespace sorn::test::clap_host {
namespace {

// Used both to create the plug-in and to check the id it reports, so the two cannot drift apart.
constexpr const char* kSornId = "example.tavaudio.sorn";

TEST(ClapEntry, declares_clap_1_2_2_and_offers_the_plugin_and_preset_factories) {
    const auto& library = PluginLibrary::get();
    EXPECT_EQ(library.entry->clap_version.major, 1u);
    EXPECT_EQ(library.entry->clap_version.minor, 2u);
    EXPECT_EQ(library.entry->clap_version.revision, 2u);

    // A second init (another host in the same process) succeeds and changes nothing.
    EXPECT_TRUE(library.entry->init(library.path.c_str()));
    // The factory pointer saved at load time must still be the one returned after the repeated
    // init.
    EXPECT_EQ(library.entry->get_factory(abi::CLAP_PLUGIN_FACTORY_ID), library.factory);
    EXPECT_NE(library.entry->get_factory("clap.preset-discovery-factory/2"), nullptr);
    // Near misses in version, trailing space and letter case, plus an empty id, show that factory
    // ids are matched exactly.
    for (const char* id : {"clap.plugin-invalidation-factory/1", "clap.preset-discovery-factory/3",
                           "clap.plugin-factory ", "CLAP.PLUGIN-FACTORY", ""}) {
        EXPECT_EQ(library.entry->get_factory(id), nullptr) << id;
    }
}

TEST(ClapEntry, factory_describes_sorn_once) {
    const auto* factory = PluginLibrary::get().factory;
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // With one plug-in, index 1 is the first out of range, and the largest 32-bit value covers the
    // far end.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 0xffffffffu), nullptr);

    const auto* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, kSornId);
    EXPECT_STREQ(d->name, "Sorn");
    EXPECT_STREQ(d->vendor, "TAV Audio");
    EXPECT_STREQ(d->url, "https://tavaudio.example/sorn/");
    EXPECT_STREQ(d->manual_url, "https://tavaudio.example/sorn/");
    EXPECT_STREQ(d->support_url, "https://tavaudio.example/contact/");
    EXPECT_STREQ(d->version, "0.1.2");
    EXPECT_STREQ(d->description, "Zero latency limiter");

    std::vector<std::string> features;
    // The feature list has no count and ends with a null pointer. The comparison below is between
    // vectors, so the order of the features matters as well.
    for (const char* const* f = d->features; *f != nullptr; ++f) {
        features.emplace_back(*f);
    }
    EXPECT_EQ(features,
              (std::vector<std::string>{"audio-effect", "stereo", "mono", "limiter", "mastering"}));
}

TEST(ClapEntry, factory_creates_only_for_sorns_exact_id) {
    const auto* factory = PluginLibrary::get().factory;
    Host host;
    for (const char* id :
         {"", "example.tavaudio.sorn2", "example.tavaudio.sorn ", "example.tavaudio.sor",
          "EXAMPLE.TAVAUDIO.SORN", "com.tavaudio.sorn", "sorn"}) {
        // Each id is the real one slightly altered, such as longer, shorter or in capitals, so a
        // prefix or case-insensitive match would be caught.
        EXPECT_EQ(factory->create_plugin(factory, host.get(), id), nullptr) << '"' << id << '"';
    }
    EXPECT_EQ(factory->create_plugin(factory, nullptr, kSornId), nullptr);

    // Created directly through the factory instead of Instance, so the test itself must call init
    // and destroy. It is never activated, so no deactivation is needed first.
    const auto* plugin = factory->create_plugin(factory, host.get(), kSornId);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->desc->id, kSornId);
    ASSERT_TRUE(plugin->init(plugin));
    plugin->destroy(plugin);
}

TEST(ClapExtensions, answers_the_listed_extensions) {
    Host host;
    Instance sorn(host);
    // The ids are spelled out instead of taken from the ABI headers, so a wrong constant there
    // would not go unnoticed.
    for (const char* id : {"clap.audio-ports", "clap.audio-ports-config", "clap.latency",
                           "clap.params", "clap.render", "clap.state", "clap.tail",
                           "clap.track-info/1", "clap.remote-controls/2", "clap.gui"}) {
        EXPECT_NE(sorn.extension(id), nullptr) << id;
    }
}

TEST(ClapExtensions, unknown_extensions_give_nothing_and_a_trace_line) {
    Host host;
    Instance sorn(host);
    for (const char* id :
         {"clap.note-ports", "clap.voice-info", "clap.track-info.draft/1",
          "clap.remote-controls.draft/2", "clap.params2", "clap.state-context/2"}) {
        // A new watch for each id limits the search to lines logged by this one query.
        LogWatch log;
        EXPECT_EQ(sorn.extension(id), nullptr) << id;
        // The whole line must match, prefix included. It is visible only because the driver sets
        // the log level to trace before loading the library, and it must have reached the file by
        // the time the query returns.
        EXPECT_TRUE(log.contains(
            std::string("[TRACE sorn::framework] Host tried to query unknown extension ") + id))
            << id;
    }
}

TEST(ClapExtensions, zero_latency_no_tail_and_any_render_mode) {
    Host host;
    Instance sorn(host);
    const auto* latency =
        static_cast<const abi::clap_plugin_latency_t*>(sorn.extension(abi::CLAP_EXT_LATENCY));
    const auto* tail =
        static_cast<const abi::clap_plugin_tail_t*>(sorn.extension(abi::CLAP_EXT_TAIL));
    const auto* render =
        static_cast<const abi::clap_plugin_render_t*>(sorn.extension(abi::CLAP_EXT_RENDER));
    // The tables are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(latency && tail && render);
    EXPECT_EQ(latency->get(sorn.plugin()), 0u);
    EXPECT_EQ(tail->get(sorn.plugin()), 0u);
    EXPECT_FALSE(render->has_hard_realtime_requirement(sorn.plugin()));
    EXPECT_TRUE(render->set(sorn.plugin(), abi::CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set(sorn.plugin(), abi::CLAP_RENDER_REALTIME));
    ASSERT_TRUE(sorn.activate(48000.0));
    // Latency is read again because activation is the point at which a plug-in could start to
    // report a different value. The instance's destructor deactivates it afterwards.
    EXPECT_EQ(latency->get(sorn.plugin()), 0u);
}

TEST(ClapExtensions, remote_control_pages_cover_every_parameter_once) {
    Host host;
    Instance sorn(host);
    const auto* remote = static_cast<const abi::clap_plugin_remote_controls_t*>(
        sorn.extension(abi::CLAP_EXT_REMOTE_CONTROLS));
    const auto* track =
        static_cast<const abi::clap_plugin_track_info_t*>(sorn.extension(abi::CLAP_EXT_TRACK_INFO));
    ASSERT_TRUE(remote && track);
    // This host offers no track-info extension, so the plug-in has nothing to query and the call
    // only has to return normally.
    track->changed(sorn.plugin());

    std::vector<abi::clap_id> mapped;
    const std::uint32_t pages = remote->count(sorn.plugin());
    for (std::uint32_t p = 0; p < pages; ++p) {
        abi::clap_remote_controls_page_t page{};
        ASSERT_TRUE(remote->get(sorn.plugin(), p, &page));
        EXPECT_EQ(page.page_id, p);
        EXPECT_NE(page.page_name[0], '\0');
        for (abi::clap_id id : page.param_ids) {
            // Unused slots on a page hold the invalid id and are skipped, so a partly filled page
            // is accepted.
            if (id != abi::CLAP_INVALID_ID) mapped.push_back(id);
        }
    }
    // The page count is itself the first index out of range, and get must refuse it.
    abi::clap_remote_controls_page_t beyond{};
    EXPECT_FALSE(remote->get(sorn.plugin(), pages, &beyond));

    std::vector<abi::clap_id> all;
    for (std::uint32_t i = 0; i < sorn.param_count(); ++i)
        all.push_back(sorn.info(i).id);
    // Comparing the ids in sequence proves more than coverage: a missing, repeated or reordered
    // parameter makes the vectors differ.
    EXPECT_EQ(mapped, all);
}

}  // namespace
}  // namespace sorn::test::clap_host
