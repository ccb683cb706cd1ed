// What a host reads before it creates anything: the module's exports, the
// factory information and the one class in its three forms, byte for byte,
// and the bundle's module information, which must say the same.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "plugin_host.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;

// A fixed-size text field holds exactly `text` and zeros after it.
template <class Char, std::size_t N>
void expect_field(const Char (&field)[N], std::string_view text) {
    // The text must be shorter than the field, so that at least one terminating zero fits: a
    // 64-character text in a 64-character field fails here.
    ASSERT_LT(text.size(), N);
    // The loop runs over the whole field, not just the text, so stray bytes after the terminator
    // fail too. A fatal failure leaves only this helper; the calling test goes on to its next
    // field.
    for (std::size_t i = 0; i < N; ++i) {
        const auto want = i < text.size() ? static_cast<char16_t>(text[i]) : char16_t{0};
        // Both sides are widened to char16_t, so one template serves the 8-bit fields and the
        // 16-bit ones of the Unicode class information.
        ASSERT_EQ(static_cast<char16_t>(field[i]), want) << "at " << i << " of \"" << text << "\"";
    }
}

// A class id is sixteen raw bytes without a terminator. Building the string from a pointer range
// keeps zero bytes and stops after the sixteenth.
std::string cid_bytes(const TUID cid) {
    return std::string(cid, cid + 16);
}

TEST(Vst3Factory, exports_the_module_entry_points) {
    const Module& module = Module::get();
    EXPECT_NE(module.symbol("GetPluginFactory"), nullptr);
#ifdef _WIN32
    EXPECT_NE(module.symbol("InitDll"), nullptr);
    EXPECT_NE(module.symbol("ExitDll"), nullptr);
#else
    EXPECT_NE(module.symbol("ModuleEntry"), nullptr);
    EXPECT_NE(module.symbol("ModuleExit"), nullptr);
#endif
    // Nothing of the framework leaks out of the library.
    EXPECT_EQ(module.symbol("_ZN4sorn9framework15process_startupEv"), nullptr);
}

TEST(Vst3Factory, factory_information) {
    IPluginFactory* factory = Module::get().factory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    // Filling the structure with a non-zero pattern first makes every field byte the factory
    // leaves unwritten show up in expect_field, where zeroed memory would pass as padding.
    std::memset(static_cast<void*>(&info), 0x55, sizeof info);
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    expect_field(info.vendor, "TAV Audio");
    expect_field(info.url, "https://" SORN_WEB_HOST "/sorn/");
    expect_field(info.email, "");
    // Compared as a whole value, so an additional flag fails as surely as a missing one.
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(factory->countClasses(), 1);
}

TEST(Vst3Factory, class_information_in_all_three_forms) {
    IPluginFactory* factory = Module::get().factory();
    ASSERT_NE(factory, nullptr);

    PClassInfo plain;
    std::memset(static_cast<void*>(&plain), 0x55, sizeof plain);
    ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    EXPECT_EQ(cid_bytes(plain.cid), expected_class_id());
    EXPECT_EQ(plain.cardinality, 2147483647);
    expect_field(plain.category, "Audio Module Class");
    expect_field(plain.name, "Sorn");

    void* p = nullptr;
    // A successful queryInterface hands out a reference of its own, which the release at the end
    // of this block gives back. The same pointer variable is then reused for the third interface.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &p), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(p);
    PClassInfo2 extended;
    std::memset(static_cast<void*>(&extended), 0x55, sizeof extended);
    ASSERT_EQ(factory2->getClassInfo2(0, &extended), kResultOk);
    EXPECT_EQ(cid_bytes(extended.cid), expected_class_id());
    EXPECT_EQ(extended.cardinality, 2147483647);
    expect_field(extended.category, "Audio Module Class");
    expect_field(extended.name, "Sorn");
    EXPECT_EQ(extended.classFlags, 2u);
    expect_field(extended.subCategories, "Fx|Dynamics");
    expect_field(extended.vendor, "TAV Audio");
    expect_field(extended.version, "0.1.2");
    expect_field(extended.sdkVersion, "VST 3.6.14");
    factory2->release();

    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, &p), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(p);
    // In this form some fields hold 16-bit characters while the category and subcategories stay
    // 8-bit; expect_field deduces the character type for each.
    PClassInfoW wide;
    std::memset(static_cast<void*>(&wide), 0x55, sizeof wide);
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(cid_bytes(wide.cid), expected_class_id());
    EXPECT_EQ(wide.cardinality, 2147483647);
    expect_field(wide.category, "Audio Module Class");
    expect_field(wide.name, "Sorn");
    EXPECT_EQ(wide.classFlags, 2u);
    expect_field(wide.subCategories, "Fx|Dynamics");
    expect_field(wide.vendor, "TAV Audio");
    expect_field(wide.version, "0.1.2");
    expect_field(wide.sdkVersion, "VST 3.6.14");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();
}

TEST(Vst3Factory, refuses_what_it_does_not_have) {
    IPluginFactory* factory = Module::get().factory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    // With one class, index 0 is the only valid one. 1 is the first past the end, and -1 catches a
    // check that tests only the upper bound.
    EXPECT_NE(factory->getClassInfo(1, &info), kResultOk);
    EXPECT_NE(factory->getClassInfo(-1, &info), kResultOk);

    // These are near misses. One ends in a different character, so a comparison must reach the
    // sixteenth byte. The platform-dependent one has the byte order of the other platform: the
    // first four bytes reversed and the next two pairs swapped, which turns TAVAudio into
    // AVATduoi.
    const std::string wrong_ids[] = {
        "TAVAudioSornLim2", std::string(16, '\0'),
#ifdef _WIN32
        "TAVAudioSornLim1"  // not swapped
#else
        "AVATduoiSornLim1"  // swapped where it must not be
#endif
    };
    for (const std::string& cid : wrong_ids) {
        // The pointer starts out non-null, so the null check below proves that the factory cleared
        // it rather than left it alone.
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_NE(factory->createInstance(cid.data(), Vst::IComponent::iid, &obj), kResultOk);
        EXPECT_EQ(obj, nullptr);
    }
    // The right class but an interface it lacks.
    void* obj = reinterpret_cast<void*>(0x1);
    // The class id is valid here, so the refusal has to come from the interface lookup, and the
    // exact code is checked instead of any failure.
    EXPECT_EQ(factory->createInstance(expected_class_id().data(), IPluginFactory::iid, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// The class id as hosts write it in module information: the sixteen bytes in
// the order they are written, whatever order Windows keeps in memory.
std::string class_id_text(const TUID cid) {
    std::string bytes = cid_bytes(cid);
#ifdef _WIN32
    // Windows stores the first four bytes as one little-endian 32-bit number and the next four as
    // two 16-bit ones; the last eight are plain bytes. The swaps undo that: AVATduoi becomes
    // TAVAudio again.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
#endif
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // The bytes must be read as unsigned: a negative char would shift to a negative index into the
    // digits. 'T' is 0x54 and gives "54", so sixteen bytes make 32 digits.
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Reads up to the first zero, so the field must be terminated; the callers below zero their
// structures before the factory fills them.
std::string field(const char8* text) {
    return text;
}

// Hosts that read Contents/Resources/moduleinfo.json instead of loading the
// module must learn what the factory answers once it is loaded.
TEST(Vst3Factory, module_information_says_what_the_factory_says) {
    const std::filesystem::path module(module_path());
    // The binary lies two levels below the bundle's Contents folder, as in
    // Contents/x86_64-linux/Sorn.so, so the second parent is Contents itself.
    const std::filesystem::path contents = module.parent_path().parent_path();
    std::ifstream in(contents / "Resources" / "moduleinfo.json", std::ios::binary);
    ASSERT_TRUE(in) << "no moduleinfo.json in " << contents.string();
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text yields a discarded value that is not an object,
    // and the assertion below then prints what was read.
    const auto info = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(info.is_object()) << text.str();

    IPluginFactory* factory = Module::get().factory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo factory_info{};
    ASSERT_EQ(factory->getFactoryInfo(&factory_info), kResultOk);
    // at() throws when a key is missing, so an absent entry fails the test instead of comparing as
    // null.
    const auto& fi = info.at("Factory Info");
    EXPECT_EQ(fi.at("Vendor"), field(factory_info.vendor));
    EXPECT_EQ(fi.at("URL"), field(factory_info.url));
    EXPECT_EQ(fi.at("E-Mail"), field(factory_info.email));
    const auto& flags = fi.at("Flags");
    // The comparison with 0 makes a bool of the masked bits; a JSON boolean never equals a number,
    // so the bare mask would not match.
    EXPECT_EQ(flags.at("Unicode"), (factory_info.flags & PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ(flags.at("Classes Discardable"),
              (factory_info.flags & PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ(flags.at("Component Non Discardable"),
              (factory_info.flags & PFactoryInfo::kComponentNonDiscardable) != 0);

    void* p = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &p), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(p);
    const auto& classes = info.at("Classes");
    ASSERT_TRUE(classes.is_array());
    // Equal counts are required before the loop, since each position in the JSON array is also
    // used as the factory's class index.
    ASSERT_EQ(classes.size(), static_cast<std::size_t>(factory->countClasses()));
    for (std::size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 ci{};
        ASSERT_EQ(factory2->getClassInfo2(static_cast<int32>(i), &ci), kResultOk);
        const auto& c = classes[i];
        EXPECT_EQ(c.at("CID"), class_id_text(ci.cid));
        EXPECT_EQ(c.at("Category"), field(ci.category));
        EXPECT_EQ(c.at("Name"), field(ci.name));
        EXPECT_EQ(c.at("Vendor"), field(ci.vendor));
        EXPECT_EQ(c.at("Version"), field(ci.version));
        EXPECT_EQ(c.at("SDKVersion"), field(ci.sdkVersion));
        std::string joined;
        // The JSON lists subcategories separately while the factory joins them with bars: "Fx" and
        // "Dynamics" become "Fx|Dynamics". The order therefore matters too.
        for (const auto& sub : c.at("Sub Categories")) {
            if (!joined.empty()) joined += '|';
            joined += sub.get<std::string>();
        }
        EXPECT_EQ(joined, field(ci.subCategories));
        EXPECT_EQ(c.at("Class Flags"), ci.classFlags);
        EXPECT_EQ(c.at("Cardinality"), ci.cardinality);
        // The factory's class structure has no counterpart for this entry, so only its presence
        // and type are checked.
        EXPECT_TRUE(c.at("Snapshots").is_array());
    }
    // The module is named after its bundle, and its version is the class's.
    EXPECT_EQ(info.at("Name"), contents.parent_path().stem().string());
    // The bundle's stem, the module name and the first class's name must all agree, so renaming
    // one means renaming the others.
    PClassInfo2 first{};
    ASSERT_EQ(factory2->getClassInfo2(0, &first), kResultOk);
    EXPECT_EQ(info.at("Name"), field(first.name));
    EXPECT_EQ(info.at("Version"), field(first.version));
    factory2->release();
}

TEST(Vst3Factory, factory_is_reference_counted) {
    using GetFactory = IPluginFactory* (*)();
    // Calls the export directly, as a host does. Each call gives the caller a reference to
    // release; if it added none, the release below would use up the one held by the module.
    auto get_factory = reinterpret_cast<GetFactory>(Module::get().symbol("GetPluginFactory"));
    ASSERT_NE(get_factory, nullptr);
    IPluginFactory* again = get_factory();
    ASSERT_NE(again, nullptr);
    // Releasing the extra reference leaves the module's own factory usable.
    again->release();
    EXPECT_EQ(Module::get().factory()->countClasses(), 1);
}

}  // namespace
}  // namespace sorn::test::vst3
