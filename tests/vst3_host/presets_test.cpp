// The factory presets as VST3 preset files: read as a host reads them (the
// class id the host compares with the module's class, the component chunk it
// hands to setState), each gives exactly the preset's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "plugin_host.h"
#include "support/state_loads.h"
#if defined(SORN_RENDER_PATH)
#include "render/tool_reference.h"
#endif

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
    }
    return value;
}

// The class id as a VST3 host prints a class's id to compare it with a
// preset file's: the GUID's fields in order (on Windows the id's bytes hold
// the first three fields little-endian).
std::string printed_class_id(const TUID cid) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(cid[i]); };
    int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#ifdef _WIN32
    const int com[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::copy(std::begin(com), std::end(com), std::begin(order));
#endif
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const int i : order) {
        text += kHex[byte(i) >> 4];
        text += kHex[byte(i) & 0x0f];
    }
    return text;
}

#if defined(SORN_RENDER_PATH)
// In place, in blocks of 480.
PlanarFloats run(Plugin& sorn, PlanarFloats audio) {
    return process_in_blocks(sorn, std::move(audio), 480);
}
#endif

TEST(Vst3Presets, every_factory_preset_file_loads_as_its_state) {
    PClassInfo info{};
    ASSERT_EQ(Module::get().factory()->getClassInfo(0, &info), kResultOk);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SORN_VST3_PRESETS_DIR)) {
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_EQ(entry.path().extension(), ".vstpreset");
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        ASSERT_GE(bytes.size(), 48u);
        EXPECT_EQ(bytes.substr(0, 4), "VST3");
        EXPECT_EQ(little_endian(bytes, 4, 4), 1u);
        EXPECT_EQ(bytes.substr(8, 32), printed_class_id(info.cid));
        const std::size_t list = little_endian(bytes, 40, 8);
        ASSERT_EQ(bytes.substr(list, 4), "List");
        ASSERT_EQ(little_endian(bytes, list + 4, 4), 1u);
        ASSERT_EQ(bytes.substr(list + 8, 4), "Comp");
        const std::size_t offset = little_endian(bytes, list + 12, 8);
        const std::size_t size = little_endian(bytes, list + 20, 8);
        ASSERT_EQ(offset + size, list);
        ASSERT_EQ(list + 28, bytes.size());
        const std::string component_state = bytes.substr(offset, size);

        // Over an instance that differs everywhere the preset might not.
        Plugin plugin;
        ASSERT_NE(plugin.component, nullptr);
        for (const char* id : {"drive", "threshold", "mode", "law", "env_on"}) {
            plugin.controller->setParamNormalized(pid(id), 0.77);
        }
        ASSERT_EQ(plugin.load(component_state), kResultOk);
        EXPECT_EQ(plugin.save(), component_state);
#if defined(SORN_RENDER_PATH)
        // A running host that loads the file sounds as sorn-render given the
        // same factory preset by name (the file is named after it).
        Plugin running;
        running.start(48000.0, 480);
        run(running, silent_frames(4800));  // past the fade-in, as the tool's pre-roll
        ASSERT_EQ(running.load(component_state), kResultOk);
        const PlanarFloats file = loud_song();
        expect_same_bits(run(running, file),
                         render_with_args(file, 48000, {"--preset", entry.path().stem().string()}),
                         "sorn-render --preset");
#endif
        ++files;
    }
    EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace sorn::test::vst3
