// Presets in sorn-render as a user meets them: listed with the user's own,
// picked by name or file before --state and --set, written back as a preset
// that the list then shows; a wrong name or a damaged file changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;

Spawned render(const std::vector<std::string>& args) {
    return spawn(SORN_RENDER_PATH, args);
}

// The user's preset folder, in a data folder of the test's own.
class RenderPresets : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        std::filesystem::create_directories(folder());
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    [[nodiscard]] std::string folder() const { return home / "TAV Audio/Sorn/Presets"; }
    [[nodiscard]] std::string value_of(const std::vector<std::string>& args,
                                       const std::string& id) const {
        std::vector<std::string> all = args;
        all.emplace_back("--list-params");
        const Spawned r = render(all);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find(id + " ");
        return at == std::string::npos ? std::string()
                                       : r.out.substr(at, r.out.find('\n', at) - at);
    }
    TempDir home;
};

TEST_F(RenderPresets, lists_the_factory_presets_then_the_user_s_and_picks_either_by_name) {
    const Spawned listed = render({"--list-presets"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("Default\n    Every setting at its starting value.\n", 0), 0u);
    EXPECT_NE(listed.out.find("Loud Master\n    6 dB louder into a soft knee, ceiling -1 dBFS.\n"),
              std::string::npos);

    // Saved from a factory preset with one change on top, into the user's folder.
    const std::string mine = folder() + "/Mine.sornpreset";
    const Spawned saved = render({"--preset", "Loud Master", "--set", "drive=8", "--save-preset",
                                  mine, "--preset-name", "Mine"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_NE(render({"--list-presets"}).out.find("Mine (user)\n"), std::string::npos);

    // By name and by file alike; --set applies after the preset.
    for (const std::string& pick : {std::string("Mine"), mine}) {
        SCOPED_TRACE(pick);
        EXPECT_NE(value_of({"--preset", pick}, "drive").find("8.00 dB"), std::string::npos);
        EXPECT_NE(value_of({"--preset", pick}, "law").find("Soft knee"), std::string::npos);
        EXPECT_NE(value_of({"--preset", pick, "--set", "drive=2"}, "drive").find(" 2.00 dB"),
                  std::string::npos);
    }
}

TEST_F(RenderPresets, a_wrong_preset_is_refused_before_anything_is_written) {
    std::ofstream(folder() + "/Broken.sornpreset") << "{\"params\":";
    const TempDir out;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--preset", "No Such"},
         "no preset named 'No Such' (sorn-render --list-presets lists them)"},
        {{"--preset", folder() + "/Broken.sornpreset"}, "was refused: not a saved state"},
        {{"--save-preset", out / "p.sornpreset"},
         "--save-preset FILE and --preset-name NAME go together"},
        {{"--preset-name", "P"}, "--save-preset FILE and --preset-name NAME go together"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out / "demo.wav"});
        const Spawned r = render(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(out.entries().empty()) << c.message;
    }
    // A damaged preset in the folder does not hide the others.
    const Spawned listed = render({"--list-presets"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("Safety Net"), std::string::npos);
    EXPECT_EQ(listed.out.find("Broken"), std::string::npos);
}

}  // namespace
