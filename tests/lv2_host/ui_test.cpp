// Sorn's editor as an LV2 UI in a real X window, loaded from the bundle as a
// host loads it: embedded through ui:parent over the instance lilv runs
// (instance-access), drawn from the host's idle calls, its clicks sent as
// ui:touch around a control-port write, sized through ui:resize both ways,
// and refused without the features it needs.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include "lv2_host.h"
#include "support/dynamic_library.h"
#include "x_host_window.h"

namespace sorn::test::lv2_host {
namespace {

using embed::HostWindow;

constexpr std::uint32_t kListenPort = 18;

// What the UI told the host.
struct HostSide {
    std::vector<std::pair<std::uint32_t, float>> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<std::array<int, 2>> sizes;
};

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ok()) << "needs an X server (run under scripts/with-xvfb.sh)";
        ASSERT_TRUE(library_.loaded()) << library_.error();
        using Discover = const LV2UI_Descriptor* (*)(std::uint32_t);
        const auto discover = library_.symbol_as<Discover>("lv2ui_descriptor");
        ASSERT_NE(discover, nullptr);
        descriptor_ = discover(0);
        ASSERT_NE(descriptor_, nullptr);
        EXPECT_STREQ(descriptor_->URI, kUi.c_str());
        EXPECT_EQ(discover(1), nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(window_.errors(), 0) << "X errors on the host's connection";
    }

    // Instantiates the UI over `plugin` with the features a full host offers,
    // less those named in `without`.
    LV2UI_Handle open(Instance& plugin, const std::vector<std::string>& without = {},
                      float scale = 0.0f) {
        resize_.handle = &side_;
        resize_.ui_resize = [](LV2UI_Feature_Handle h, int w, int height) {
            static_cast<HostSide*>(h)->sizes.push_back({w, height});
            return 0;
        };
        touch_.handle = &side_;
        touch_.touch = [](LV2UI_Feature_Handle h, std::uint32_t port, bool grabbed) {
            static_cast<HostSide*>(h)->touches.emplace_back(port, grabbed);
        };
        World& w = World::get();
        // NOLINTNEXTLINE(performance-no-int-to-ptr): a Window id travels as a pointer
        auto* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_.id()));
        scale_ = scale;
        options_ = {{LV2_OPTIONS_INSTANCE, 0, w.urids.map(LV2_UI__scaleFactor), sizeof(float),
                     w.urids.map(LV2_ATOM__Float), &scale_},
                    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        std::vector<LV2_Feature> all{
            {LV2_UI__parent, parent},
            {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin.get())},
            {LV2_UI__resize, &resize_},
            {LV2_UI__touch, &touch_},
            {LV2_URID__map, &w.urids.map_feature},
        };
        if (scale > 0.0f) all.push_back({LV2_OPTIONS__options, options_.data()});
        features_.clear();
        for (const LV2_Feature& f : all) {
            if (std::find(without.begin(), without.end(), f.URI) == without.end()) {
                features_.push_back(f);
            }
        }
        pointers_.clear();
        for (const LV2_Feature& f : features_)
            pointers_.push_back(&f);
        pointers_.push_back(nullptr);
        widget_ = nullptr;
        return descriptor_->instantiate(descriptor_, kStereo.c_str(), SORN_LV2_BUNDLE, &write,
                                        &side_, &widget_, pointers_.data());
    }

    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer) {
        ASSERT_EQ(size, sizeof(float));
        ASSERT_EQ(protocol, 0u);
        float value = 0;
        std::memcpy(&value, buffer, sizeof value);
        static_cast<HostSide*>(controller)->writes.emplace_back(port, value);
    }

    void idle(LV2UI_Handle ui, int times) {
        const auto* iface = static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(iface, nullptr);
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(iface->idle(ui), 0);
    }

    HostWindow window_;
    DynamicLibrary library_{SORN_LV2_BUNDLE "/Sorn.so"};
    const LV2UI_Descriptor* descriptor_ = nullptr;
    HostSide side_;
    LV2UI_Resize resize_{};
    LV2UI_Touch touch_{};
    float scale_ = 0.0f;
    std::vector<LV2_Options_Option> options_;
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> pointers_;
    LV2UI_Widget widget_ = nullptr;
};

TEST_F(Lv2Ui, draws_from_idle_and_sends_a_click_as_touch_around_a_port_write) {
    Instance sorn(kStereo, 48000.0);
    sorn.activate();
    const LV2UI_Handle ui = open(sorn);
    ASSERT_NE(ui, nullptr);
    const Window editor = window_.child();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget_), editor) << "the widget is its window";
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));
    EXPECT_EQ(side_.sizes, (std::vector<std::array<int, 2>>{{1120, 720}}));

    idle(ui, 4);
    EXPECT_EQ(window_.pixel(editor, embed::kBgX, embed::kBgY), embed::kBg);

    window_.click(editor, embed::kRemovedX, embed::kHeaderY);
    idle(ui, 3);
    EXPECT_EQ(side_.touches, (std::vector<std::pair<std::uint32_t, bool>>{{kListenPort, true},
                                                                          {kListenPort, false}}));
    EXPECT_EQ(side_.writes, (std::vector<std::pair<std::uint32_t, float>>{{kListenPort, 1.0f}}));
    // The value is the instance's at once; the host's echo on the port
    // changes nothing.
    sorn.control("listen") = 1.0f;
    sorn.run(test_signal(2, 64, 48000.0, 0.5));
    const auto saved = sorn.save_properties();
    const auto& json = saved.at(0).bytes;
    EXPECT_NE(std::string(json.begin(), json.end()).find("\"listen\":{\"i32\":1}"),
              std::string::npos);

    descriptor_->cleanup(ui);
    EXPECT_EQ(window_.child(), 0u) << "cleanup leaves no window behind";
}

TEST_F(Lv2Ui, follows_the_hosts_size_down_to_its_minimum) {
    Instance sorn(kStereo, 48000.0);
    const LV2UI_Handle ui = open(sorn);
    ASSERT_NE(ui, nullptr);
    const auto* resize =
        static_cast<const LV2UI_Resize*>(descriptor_->extension_data(LV2_UI__resize));
    ASSERT_NE(resize, nullptr);
    const Window editor = window_.child();

    window_.resize(1400, 900);
    EXPECT_EQ(resize->ui_resize(ui, 1400, 900), 0);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1400, 900}));
    idle(ui, 3);
    EXPECT_EQ(window_.pixel(editor, 1395, 895), embed::kBg);

    // Below its minimum it keeps the smallest size it lays out in and tells
    // the host so.
    side_.sizes.clear();
    EXPECT_EQ(resize->ui_resize(ui, 1000, 600), 0);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));
    EXPECT_EQ(side_.sizes, (std::vector<std::array<int, 2>>{{1120, 720}}));
    descriptor_->cleanup(ui);
}

TEST_F(Lv2Ui, follows_a_host_that_resizes_its_window_itself) {
    // Toolkits that embed X11 UIs size the child window directly.
    Instance sorn(kStereo, 48000.0);
    const LV2UI_Handle ui = open(sorn);
    ASSERT_NE(ui, nullptr);
    const Window editor = window_.child();
    window_.resize(1400, 900);
    window_.resize_child(editor, 1400, 900);
    idle(ui, 3);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1400, 900}));
    EXPECT_EQ(window_.pixel(editor, 1395, 895), embed::kBg) << "laid out in the new size";

    // Too small: the window is put back at the smallest size the editor
    // lays out in, so the host clips it at its right and bottom.
    window_.resize_child(editor, 1000, 600);
    idle(ui, 3);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));
    EXPECT_EQ(window_.pixel(editor, embed::kBgX, embed::kBgY), embed::kBg);
    descriptor_->cleanup(ui);
}

TEST_F(Lv2Ui, opens_at_the_hosts_scale_factor) {
    Instance sorn(kStereo, 48000.0);
    const LV2UI_Handle ui = open(sorn, {}, 1.5f);
    ASSERT_NE(ui, nullptr);
    const Window editor = window_.child();
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1680, 1080}));
    EXPECT_EQ(side_.sizes, (std::vector<std::array<int, 2>>{{1680, 1080}}));
    idle(ui, 2);
    descriptor_->cleanup(ui);
}

TEST_F(Lv2Ui, refuses_to_open_without_instance_access_or_a_parent) {
    Instance sorn(kStereo, 48000.0);
    for (const char* missing : {LV2_INSTANCE_ACCESS_URI, LV2_UI__parent}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(open(sorn, {missing}), nullptr);
        EXPECT_EQ(window_.child(), 0u);
    }
    // Without the optional ones it opens all the same.
    const LV2UI_Handle ui = open(sorn, {LV2_UI__resize, LV2_UI__touch});
    ASSERT_NE(ui, nullptr);
    idle(ui, 2);
    descriptor_->cleanup(ui);
}

}  // namespace
}  // namespace sorn::test::lv2_host
