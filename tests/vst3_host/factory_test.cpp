// What a host reads before it creates anything: the module's exports, the
// factory information and the one class in its three forms, byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin_host.h"

namespace sorn::test::vst3 {
namespace {

using namespace Steinberg;

// A fixed-size text field holds exactly `text` and zeros after it.
template <class Char, std::size_t N>
void expect_field(const Char (&field)[N], std::string_view text) {
    ASSERT_LT(text.size(), N);
    for (std::size_t i = 0; i < N; ++i) {
        const auto want = i < text.size() ? static_cast<char16_t>(text[i]) : char16_t{0};
        ASSERT_EQ(static_cast<char16_t>(field[i]), want) << "at " << i << " of \"" << text << "\"";
    }
}

std::string cid_bytes(const TUID cid) { return std::string(cid, cid + 16); }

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
    std::memset(static_cast<void*>(&info), 0x55, sizeof info);
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    expect_field(info.vendor, "TAV Audio");
    expect_field(info.url, "https://" SORN_WEB_HOST "/sorn/");
    expect_field(info.email, "");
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
    EXPECT_NE(factory->getClassInfo(1, &info), kResultOk);
    EXPECT_NE(factory->getClassInfo(-1, &info), kResultOk);

    const std::string wrong_ids[] = {"TAVAudioSornLim2", std::string(16, '\0'),
#ifdef _WIN32
                                     "TAVAudioSornLim1"  // not swapped
#else
                                     "AVATduoiSornLim1"  // swapped where it must not be
#endif
    };
    for (const std::string& cid : wrong_ids) {
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_NE(factory->createInstance(cid.data(), Vst::IComponent::iid, &obj), kResultOk);
        EXPECT_EQ(obj, nullptr);
    }
    // The right class but an interface it lacks.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(expected_class_id().data(), IPluginFactory::iid, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Factory, factory_is_reference_counted) {
    using GetFactory = IPluginFactory* (*)();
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
