// Presets as a CLAP host's browser sees them: the preset-discovery factory
// lists the factory presets and the user's folder, and the preset-load
// extension loads either exactly as a saved state would, telling the host.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "clap_host_driver.h"
#include "sorn/framework/clap/abi/ext/preset_load.h"
#include "sorn/framework/clap/abi/preset_discovery.h"
#include "support/process_environment.h"
#include "support/state_loads.h"
#if defined(SORN_RENDER_PATH)
#include "render/tool_reference.h"
#endif

namespace sorn::test::clap_host {
namespace {

namespace fs = std::filesystem;

// A per-user data folder of the test's own, set before anything asks for it.
const fs::path& data_home() {
    // The lambda runs once, on the first call, and the static keeps its folder for the rest of the
    // process, so the tests here share one folder. The random suffix keeps separate runs apart.
    static const fs::path folder = [] {
        std::random_device seed;
        auto path = fs::temp_directory_path() / ("sorn-clap-presets-" + std::to_string(seed()));
        fs::create_directories(path);
        // Both variables are set so that one code path serves Linux and Windows: the first is
        // where Linux programs look for user data, the second is its Windows counterpart.
        set_environment("XDG_DATA_HOME", path.string());
        set_environment("APPDATA", path.string());
        return path;
    }();
    return folder;
}

// Going through data_home() sets the environment on the way. The path is only named here; the
// tests that write presets create the folder first.
fs::path user_folder() {
    return data_home() / "TAV Audio" / "Sorn" / "Presets";
}

const abi::clap_preset_discovery_factory_t& discovery() {
    const auto* factory = static_cast<const abi::clap_preset_discovery_factory_t*>(
        PluginLibrary::get().entry->get_factory(abi::CLAP_PRESET_DISCOVERY_FACTORY_ID));
    EXPECT_NE(factory, nullptr);
    return *factory;
}

// The host side of indexing: what the provider declares and describes.
struct Indexer {
    // Filled over several callbacks: begin_preset adds the entry with its name and key, and the
    // later ones write to presets.back(). They therefore depend on begin_preset having come first,
    // as back() on an empty vector is undefined.
    struct Described {
        std::string name, load_key, creator, description;
        std::vector<std::string> plugin_ids;
        std::uint32_t flags = 0;
    };
    std::vector<std::string> extensions;
    // Copied as plain structs, so the pointers inside still belong to the provider. The path is
    // also copied as a string into location_paths, which keeps the same order and stays valid
    // after the provider is destroyed.
    std::vector<abi::clap_preset_discovery_location_t> locations;
    std::vector<std::string> location_paths;
    std::vector<Described> presets;
    std::vector<std::string> errors;

    abi::clap_preset_discovery_indexer_t clap{};
    abi::clap_preset_discovery_metadata_receiver_t receiver{};

    // The C interface takes plain function pointers, so the lambdas capture nothing and find their
    // Indexer through the data pointer set here to this. One object plays both parts: the indexer
    // that receives declarations during init, and the receiver that get_metadata reports to.
    Indexer() {
        clap.clap_version = abi::CLAP_VERSION;
        clap.name = "test indexer";
        clap.indexer_data = this;
        clap.declare_filetype = [](const abi::clap_preset_discovery_indexer_t* i,
                                   const abi::clap_preset_discovery_filetype_t* t) {
            self(i).extensions.emplace_back(t->file_extension);
            return true;
        };
        clap.declare_location = [](const abi::clap_preset_discovery_indexer_t* i,
                                   const abi::clap_preset_discovery_location_t* l) {
            self(i).locations.push_back(*l);
            // A null location is legal for presets inside the plug-in. The marker text keeps it
            // apart from an empty string and avoids building a string from null, which is
            // undefined.
            self(i).location_paths.emplace_back(l->location != nullptr ? l->location : "(null)");
            return true;
        };
        receiver.receiver_data = this;
        receiver.on_error = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                               std::int32_t,
                               const char* message) { self(r).errors.emplace_back(message); };
        receiver.begin_preset = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                                   const char* name, const char* key) {
            self(r).presets.push_back({name, key != nullptr ? key : "(null)", "", "", {}, 0});
            return true;
        };
        receiver.add_plugin_id = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                                    const abi::clap_universal_plugin_id_t* id) {
            self(r).presets.back().plugin_ids.push_back(std::string(id->abi) + ":" + id->id);
        };
        receiver.set_flags = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                                std::uint32_t flags) { self(r).presets.back().flags = flags; };
        receiver.add_creator = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                                  const char* c) { self(r).presets.back().creator = c; };
        receiver.set_description = [](const abi::clap_preset_discovery_metadata_receiver_t* r,
                                      const char* d) { self(r).presets.back().description = d; };
    }
    // Both C structs hold this object's address, so a copy's callbacks would write into the
    // original, or into freed memory once that is gone.
    Indexer(const Indexer&) = delete;
    Indexer& operator=(const Indexer&) = delete;

    template <typename T>
    static Indexer& self(const T* t) {
        // if constexpr drops the branch not taken at compile time. With a plain if both would have
        // to compile, and neither struct has the other's data field.
        if constexpr (std::is_same_v<T, abi::clap_preset_discovery_indexer_t>) {
            return *static_cast<Indexer*>(t->indexer_data);
        } else {
            return *static_cast<Indexer*>(t->receiver_data);
        }
    }
};

// The saved state of an instance with Drive changed (a host value, 0 to 1),
// as a preset file.
std::string preset_file_text(const std::string& name, double drive) {
    Host host;
    Instance sorn(host);
    InputEvents events;
    events.value(sorn.id_of("Drive"), drive);
    sorn.params().flush(sorn.plugin(), events.get(), nullptr);
    const auto saved = sorn.save();
    std::string json(saved.begin() + 8, saved.end());
    // Removes the closing brace so that the preset object can be added as one more member of the
    // top-level object; the return puts the brace back. The name goes in unescaped, so callers
    // must pass one without quotes or backslashes.
    json.pop_back();
    return json + ",\"preset\":{\"name\":\"" + name + "\",\"author\":\"Me\"}}";
}

TEST(ClapPresets, the_factory_is_found_under_both_ids_and_names_one_provider) {
    const auto& factory = discovery();
    EXPECT_EQ(PluginLibrary::get().entry->get_factory(abi::CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT),
              &factory);
    ASSERT_EQ(factory.count(&factory), 1u);
    const auto* desc = factory.get_descriptor(&factory, 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(factory.get_descriptor(&factory, 1), nullptr);
    const std::string plugin_id =
        PluginLibrary::get().factory->get_plugin_descriptor(PluginLibrary::get().factory, 0)->id;
    EXPECT_EQ(std::string(desc->id), plugin_id + ".presets");
    EXPECT_STREQ(desc->vendor, "TAV Audio");
    Indexer indexer;
    EXPECT_EQ(factory.create(&factory, &indexer.clap, "someone.else"), nullptr);
}

TEST(ClapPresets, indexing_lists_the_factory_presets_and_the_user_folder) {
    data_home();
    fs::create_directories(user_folder());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // provider reads it. The next file is cut off in mid-object, to be refused.
    std::ofstream(user_folder() / "Mine.sornpreset") << preset_file_text("Mine", 0.5);
    std::ofstream(user_folder() / "Broken.sornpreset") << "{\"params\":";

    const auto& factory = discovery();
    Indexer indexer;
    const auto* provider =
        factory.create(&factory, &indexer.clap, factory.get_descriptor(&factory, 0)->id);
    ASSERT_NE(provider, nullptr);
    // init is where the provider declares its file types and locations, through the function
    // pointers of indexer.clap. The checks up to the user folder's path read what it left behind.
    ASSERT_TRUE(provider->init(provider));
    EXPECT_EQ(indexer.extensions, (std::vector<std::string>{"sornpreset", "json"}));
    ASSERT_EQ(indexer.locations.size(), 2u);
    EXPECT_EQ(indexer.locations[0].kind, abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
    EXPECT_EQ(indexer.locations[0].flags, abi::CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_EQ(indexer.location_paths[0], "(null)");
    EXPECT_EQ(indexer.locations[1].kind, abi::CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    EXPECT_EQ(indexer.locations[1].flags, abi::CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    EXPECT_EQ(fs::path(indexer.location_paths[1]), user_folder());

    const std::string plugin_id =
        "clap:" + std::string(PluginLibrary::get()
                                  .factory->get_plugin_descriptor(PluginLibrary::get().factory, 0)
                                  ->id);
    ASSERT_TRUE(provider->get_metadata(provider, abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                       nullptr, &indexer.receiver));
    // A lower bound, so presets can be added without touching the test. It is fatal because
    // front() on an empty list is undefined.
    ASSERT_GE(indexer.presets.size(), 10u);
    EXPECT_EQ(indexer.presets.front().name, "Default");
    for (const auto& p : indexer.presets) {
        // The load key being the name is what lets the loading tests pass described.name as the
        // key to from_location.
        EXPECT_EQ(p.load_key, p.name);
        EXPECT_EQ(p.plugin_ids, std::vector<std::string>{plugin_id});
        EXPECT_EQ(p.flags, abi::CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        EXPECT_EQ(p.creator, "TAV Audio");
        EXPECT_FALSE(p.description.empty());
    }

    // Entries are appended, so the list is emptied to let the file's own count be checked. errors
    // is not cleared: the final comparison also shows that the earlier calls reported none.
    indexer.presets.clear();
    const std::string mine = (user_folder() / "Mine.sornpreset").string();
    ASSERT_TRUE(provider->get_metadata(provider, abi::CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                       mine.c_str(), &indexer.receiver));
    ASSERT_EQ(indexer.presets.size(), 1u);
    EXPECT_EQ(indexer.presets[0].name, "Mine");
    EXPECT_EQ(indexer.presets[0].load_key, "(null)");
    EXPECT_EQ(indexer.presets[0].creator, "Me");
    EXPECT_EQ(indexer.presets[0].flags, abi::CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);

    const std::string broken = (user_folder() / "Broken.sornpreset").string();
    EXPECT_FALSE(provider->get_metadata(provider, abi::CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                        broken.c_str(), &indexer.receiver));
    EXPECT_EQ(indexer.errors, std::vector<std::string>{"not a saved state"});
    provider->destroy(provider);
}

// The host's preset-load extension, recording what the plug-in tells it.
struct PresetHost {
    Host host;
    std::vector<std::string> loaded;
    std::vector<std::string> errors;
    abi::clap_host_preset_load_t preset_load{};

    PresetHost() {
        // These callbacks become plain function pointers and cannot capture this, so they reach
        // the object through a static, which a lambda may use without capturing. The latest
        // PresetHost constructed receives the calls; two alive at once would mix up their records.
        static PresetHost* current = nullptr;
        current = this;
        preset_load.on_error = [](const abi::clap_host_t*, std::uint32_t, const char*, const char*,
                                  std::int32_t,
                                  const char* message) { current->errors.emplace_back(message); };
        preset_load.loaded = [](const abi::clap_host_t*, std::uint32_t kind, const char* location,
                                const char* key) {
            current->loaded.push_back(std::to_string(kind) + " " +
                                      (location != nullptr ? location : "(null)") + " " +
                                      (key != nullptr ? key : "(null)"));
        };
        // more_extensions can hold a capture, unlike the callbacks above, and hands out the
        // address of a member. That is why copying is deleted below: a copy would still serve the
        // original's struct.
        host.more_extensions = [this](const std::string& id) -> const void* {
            return id == abi::CLAP_EXT_PRESET_LOAD ? &preset_load : nullptr;
        };
    }
    PresetHost(const PresetHost&) = delete;
    PresetHost& operator=(const PresetHost&) = delete;
};

std::vector<std::vector<float>> render(const Instance& sorn) {
    AudioBlock block(2, 4096, true);
    // A fixed seed gives each call the same noise, so two instances can be compared sample for
    // sample. Peaks up to 1.4 go beyond full scale, which gives the limiting something to do.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.4f, 1.4f);
    for (auto& channel : block.input) {
        for (float& x : channel)
            x = sample(random);
    }
    block.process(sorn);
    return block.result();
}

TEST(ClapPresets, a_factory_preset_loads_as_its_state_would_and_the_host_is_told) {
    // Each factory preset, loaded over a changed instance, gives the values
    // and the samples that loading the same state gives a fresh one.
    const auto& factory = discovery();
    Indexer indexer;
    const auto* provider =
        factory.create(&factory, &indexer.clap, factory.get_descriptor(&factory, 0)->id);
    ASSERT_TRUE(provider->init(provider));
    ASSERT_TRUE(provider->get_metadata(provider, abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                       nullptr, &indexer.receiver));
    // The provider can go before the loop because Described holds strings of its own, not pointers
    // into it.
    provider->destroy(provider);
    for (const auto& described : indexer.presets) {
        SCOPED_TRACE(described.name);
        PresetHost with_preset;
        Instance sorn(with_preset.host);
        InputEvents events;
        events.value(sorn.id_of("Threshold"), -20.0);
        events.value(sorn.id_of("Mode"), 1.0);
        sorn.params().flush(sorn.plugin(), events.get(), nullptr);
        const auto* load = static_cast<const abi::clap_plugin_preset_load_t*>(
            sorn.extension(abi::CLAP_EXT_PRESET_LOAD));
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->from_location(sorn.plugin(), abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                        nullptr, described.name.c_str()));
        sorn.run_main_thread();
        // Written by the loaded callback as kind, location and key: 1 is the kind passed to
        // from_location, and the location is null as it was there.
        EXPECT_EQ(with_preset.loaded, std::vector<std::string>{"1 (null) " + described.name});
        EXPECT_EQ(with_preset.host.dirty_marks, 1);
        EXPECT_NE(std::find(with_preset.host.rescans.begin(), with_preset.host.rescans.end(),
                            abi::CLAP_PARAM_RESCAN_VALUES),
                  with_preset.host.rescans.end());

        // The instance keeps the preset's name with its state ("Default" at
        // its defaults is what a fresh instance says, so nothing is saved).
        const auto bytes = sorn.save();
        const std::string text(bytes.begin(), bytes.end());
        const bool named =
            text.find(R"("preset_name":")" + described.name + "\"") != std::string::npos;
        EXPECT_EQ(named, described.name != "Default") << text;

        Host plain;
        Instance fresh(plain);
        // The fresh instance loads what the first one just saved, so equal values and samples show
        // that no trace of the changed mode and threshold is left outside the state.
        ASSERT_TRUE(fresh.load(bytes));
        EXPECT_EQ(sorn.all_values(), fresh.all_values());
        ASSERT_TRUE(sorn.activate(48000.0) && sorn.start_processing());
        ASSERT_TRUE(fresh.activate(48000.0) && fresh.start_processing());
        EXPECT_EQ(render(sorn), render(fresh));
    }
}

TEST(ClapPresets, a_user_preset_file_loads_and_a_bad_one_changes_nothing) {
    data_home();
    fs::create_directories(user_folder());
    const fs::path file = user_folder() / "Drive Nine.sornpreset";
    // 0.375 is on the host's 0 to 1 scale for a 24 dB range, which is 9 dB; the last line of the
    // test reads it back as text.
    std::ofstream(file) << preset_file_text("Drive Nine", 0.375);
    PresetHost with_preset;
    Instance sorn(with_preset.host);
    const auto* load = static_cast<const abi::clap_plugin_preset_load_t*>(
        sorn.extension(abi::CLAP_EXT_PRESET_LOAD_COMPAT));
    ASSERT_NE(load, nullptr);
    const auto before = sorn.all_values();
    const std::string missing = (user_folder() / "missing.sornpreset").string();
    EXPECT_FALSE(load->from_location(sorn.plugin(), abi::CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                     missing.c_str(), nullptr));
    EXPECT_FALSE(load->from_location(sorn.plugin(), abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                     nullptr, "No Such Preset"));
    // Errors are kept in call order: the missing file first, then the unknown name. A refused load
    // must leave no other trace: the values stay, loaded stays empty and the host gets no dirty
    // mark.
    EXPECT_EQ(with_preset.errors,
              (std::vector<std::string>{"not a regular file",
                                        "no factory preset named \"No Such Preset\""}));
    EXPECT_EQ(sorn.all_values(), before);
    EXPECT_TRUE(with_preset.loaded.empty());
    EXPECT_EQ(with_preset.host.dirty_marks, 0);

    ASSERT_TRUE(load->from_location(sorn.plugin(), abi::CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                    file.string().c_str(), nullptr));
    const auto drive = sorn.id_of("Drive");
    EXPECT_EQ(sorn.text(drive, sorn.value(drive)), "9.00 dB");
}

#if defined(SORN_RENDER_PATH)
// A factory preset picked in a running host's browser sounds as the same
// preset given to sorn-render.
TEST(ClapPresets, a_factory_preset_renders_as_sorn_render_renders_it) {
    const PlanarFloats file = loud_song();
    const auto& factory = discovery();
    Indexer indexer;
    const auto* provider =
        factory.create(&factory, &indexer.clap, factory.get_descriptor(&factory, 0)->id);
    ASSERT_TRUE(provider->init(provider));
    ASSERT_TRUE(provider->get_metadata(provider, abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
                                       nullptr, &indexer.receiver));
    provider->destroy(provider);
    constexpr std::uint32_t kBlock = 480;
    const auto run = [&](const Instance& sorn, PlanarFloats audio) {
        // audio is passed by value and processed as the lambda's own copy, so file stays as it was
        // for the next preset and for the sorn-render run beside it.
        return process_in_blocks(sorn, std::move(audio), kBlock);
    };
    for (const auto& described : indexer.presets) {
        SCOPED_TRACE(described.name);
        Host host;
        Instance running(host);
        ASSERT_TRUE(running.activate(48000.0, 1, kBlock));
        ASSERT_TRUE(running.start_processing());
        run(running, silent_frames(4800));  // past the fade-in, as after the tool's pre-roll
        const auto* load = static_cast<const abi::clap_plugin_preset_load_t*>(
            running.extension(abi::CLAP_EXT_PRESET_LOAD));
        // Loaded between two blocks of a running instance, with no stop or restart, so leftovers
        // from the 4800 frames of silence (100 ms at 48000 Hz) would show as differing bits.
        ASSERT_TRUE(load->from_location(running.plugin(),
                                        abi::CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                        described.name.c_str()));
        expect_same_bits(run(running, file),
                         render_with_args(file, 48000, {"--preset", described.name}),
                         "sorn-render --preset");
    }
}
#endif

}  // namespace
}  // namespace sorn::test::clap_host
